#include "GridExport.h"

#include "TabxDataSet.h"
#include "ValueText.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <unistd.h>
#include <xlsxwriter.h>

using platform::ResultColumn;
using platform::ResultRow;

namespace {

// Rows between two progress calls.
constexpr int ProgressRows = 1000;
// Rows read from the database at a time.
constexpr int ChunkRows = 1000;
// Bytes gathered before they go to the file.
constexpr qsizetype WriteBuffer = 1 << 16;
// The most characters a workbook cell holds.
constexpr qsizetype CellCharacters = 32767;

std::runtime_error Failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

std::vector<ResultColumn> Inexact(const std::vector<ResultColumn>& columns)
{
    std::vector<ResultColumn> marked;
    std::copy_if(columns.begin(), columns.end(), std::back_inserter(marked), [](const ResultColumn& column) { return !column.inexact.isEmpty(); });
    return marked;
}

void Report(const ExportProgress& progress, int rows)
{
    if (progress && rows % ProgressRows == 0)
        progress(rows);
}

// Whether a character cannot stand in a sheet's XML as itself: XML has no
// U+FFFE, U+FFFF or half of a surrogate pair (a spreadsheet program takes
// a sheet holding one for damaged). Such a character is written as
// "_xHHHH_", as the library writes the control characters.
bool OutsideXml(QStringView text, qsizetype at)
{
    const QChar c = text[at];
    if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
        return true;
    if (c.isHighSurrogate())
        return at + 1 >= text.size() || !text[at + 1].isLowSurrogate();
    return c.isLowSurrogate() && (at == 0 || !text[at - 1].isHighSurrogate());
}

// Whether the character at `at` is written as "_xHHHH_": by the library
// (a control character but a tab or a line feed), or here.
bool WrittenEscaped(QStringView text, qsizetype at)
{
    const char16_t c = text[at].unicode();
    return (c < 0x20 && c != u'\t' && c != u'\n') || OutsideXml(text, at);
}

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether the "_" at `at` starts what a reader would take for an escape:
// "_x" and four hexadecimal digits, then a "_" or a character written
// escaped (whose escape begins with one).
bool StartsEscape(QStringView text, qsizetype at)
{
    if (at + 6 >= text.size() || text[at + 1] != u'x')
        return false;
    for (qsizetype digit = at + 2; digit < at + 6; ++digit) {
        if (!IsHexDigit(text[digit]))
            return false;
    }
    return text[at + 6] == u'_' || WrittenEscaped(text, at + 6);
}

// A workbook keeps a text's control characters as "_xHHHH_" (the library
// writes them so; a zero character is written so here, as the library
// takes 8-bit strings that end at it), and so the characters XML has not.
// Every "_" of the text that starts what a reader would take for such an
// escape is itself escaped as "_x005F_": in "_x0041_", in each of two that
// share an underscore ("_x0041_x0042_"), and where an escaped character's
// escape would end one ("_x0041" before character 1). So every text reads
// back as it was.
QByteArray WorkbookText(const QString& text, bool& cut)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == u'_' && StartsEscape(text, at))
            escaped += QStringLiteral("_x005F_");
        else if (c.isNull() || OutsideXml(text, at))
            escaped += QStringLiteral("_x%1_").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
        else
            escaped += c;
    }
    cut = escaped.size() > CellCharacters;
    if (cut) {
        escaped.truncate(CellCharacters);
        if (escaped.back().isHighSurrogate())
            escaped.chop(1);
    }
    return escaped.toUtf8();
}

// A new empty file beside `path` under a name of its own, with the
// permissions `path` has, or those any new file gets when there is none
// (as a CSV export's file gets them).
QString CreateFileBeside(const QString& path)
{
    const QDir folder = QFileInfo(path).absoluteDir();
    for (;;) {
        const QString name = folder.filePath(QStringLiteral(".export-%1.xlsx").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const int file = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file < 0 && errno == EEXIST)
            continue;
        if (file < 0)
            throw Failure(QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(file);
        if (QFileInfo::exists(path))
            QFile::setPermissions(name, QFile::permissions(path));
        return name;
    }
}

// A workbook being written, closed and removed however the export ends
// unless it was finished.
class Workbook {
public:
    explicit Workbook(const QString& path)
        : temporary_(CreateFileBeside(path))
    {
        lxw_workbook_options options {};
        options.constant_memory = LXW_TRUE;
        workbook_ = workbook_new_opt(QFile::encodeName(temporary_).constData(), &options);
        sheet_ = workbook_ ? workbook_add_worksheet(workbook_, nullptr) : nullptr;
        if (!sheet_) {
            // No destructor runs for a workbook that was never made.
            if (workbook_)
                workbook_close(workbook_);
            QFile::remove(temporary_);
            throw Failure(QStringLiteral("Cannot create the workbook %1.").arg(path));
        }
    }

    ~Workbook()
    {
        if (workbook_)
            workbook_close(workbook_);
        if (!finished_)
            QFile::remove(temporary_);
    }

    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    void Write(int row, int column, const QByteArray& text)
    {
        if (row >= LXW_ROW_MAX)
            throw Failure(QStringLiteral("The result has more rows than a worksheet holds (%1).").arg(LXW_ROW_MAX));
        const lxw_error error = worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), text.constData(), nullptr);
        if (error != LXW_NO_ERROR)
            throw Failure(QStringLiteral("Cannot write the workbook: %1").arg(QString::fromUtf8(lxw_strerror(error))));
    }

    // Completes the file and moves it to `path`.
    void Finish(const QString& path)
    {
        const lxw_error error = workbook_close(workbook_);
        workbook_ = nullptr;
        if (error != LXW_NO_ERROR)
            throw Failure(QStringLiteral("Cannot write the workbook %1: %2").arg(path, QString::fromUtf8(lxw_strerror(error))));
        if (std::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(path).constData()) != 0)
            throw Failure(QStringLiteral("Cannot write the workbook %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        finished_ = true;
    }

private:
    QString temporary_;
    bool finished_ = false;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
};

}  // namespace

CursorRows::CursorRows(std::unique_ptr<platform::AdoConnection> connection, std::unique_ptr<platform::AdoCursor> cursor)
    : connection_(std::move(connection))
    , cursor_(std::move(cursor))
{
}

CursorRows::~CursorRows()
{
    // The statement lets go before its connection closes.
    cursor_.reset();
}

bool CursorRows::Next(ResultRow& row)
{
    if (next_ == chunk_.size()) {
        chunk_.clear();
        next_ = 0;
        cursor_->Fetch(ChunkRows, chunk_);
        if (chunk_.empty())
            return false;
    }
    row = std::move(chunk_[next_++]);
    return true;
}

void CursorRows::Restart()
{
    chunk_.clear();
    next_ = 0;
    cursor_->Execute(platform::CursorStatement(cursor_->Statement()));
}

DataSetRows::DataSetRows(TabxDataSet& dataSet)
    : dataSet_(dataSet)
{
    dataSet_.FetchAll();
}

const std::vector<ResultColumn>& DataSetRows::Columns() const
{
    return dataSet_.Columns();
}

bool DataSetRows::Next(ResultRow& row)
{
    if (next_ >= dataSet_.FetchedCount())
        return false;
    row = dataSet_.Row(next_++);
    return true;
}

namespace {

bool NeedsQuotes(QStringView text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    }
    return false;
}

// CSV text is written as UTF-8 straight into a buffer of bytes.
class CsvWriter {
public:
    QByteArray& Bytes() { return bytes_; }

    // A field in double quotes, inner double quotes doubled.
    void AppendQuoted(QStringView text)
    {
        bytes_ += '"';
        qsizetype from = 0;
        for (qsizetype quote = text.indexOf(u'"'); quote >= 0; quote = text.indexOf(u'"', from)) {
            Append(text.sliced(from, quote + 1 - from));
            bytes_ += '"';
            from = quote + 1;
        }
        Append(text.sliced(from));
        bytes_ += '"';
    }

    // A field quoted only when it holds a comma, a double quote or a line break.
    void AppendField(QStringView text)
    {
        if (NeedsQuotes(text))
            AppendQuoted(text);
        else
            Append(text);
    }

private:
    void Append(QStringView text)
    {
        const qsizetype at = bytes_.size();
        bytes_.resize(at + utf8_.requiredSpace(text.size()));
        char* const end = utf8_.appendToBuffer(bytes_.data() + at, text);
        bytes_.resize(end - bytes_.constData());
    }

    QByteArray bytes_;
    QStringEncoder utf8_ {QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

}  // namespace

QString CsvField(const QString& text)
{
    CsvWriter field;
    field.AppendField(text);
    return platform::Utf8Value(field.Bytes());
}

ExportResult DataSetToCSV(ExportRows& rows, const QString& path, bool withHeader, const ExportProgress& progress)
{
    // A row may show that a column cannot be read exactly after the header
    // was written without the mark: the export then starts again, its
    // header marked. The marks found are kept here, since rows read again
    // (a statement run again) may come with their columns unmarked until
    // the same row marks them; so marks only come, and the export starts
    // again at most once per column.
    std::vector<QString> marks;
    for (;;) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw Failure(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
        // The text goes to the file a buffer at a time.
        CsvWriter csv;
        QByteArray& buffer = csv.Bytes();
        buffer.reserve(2 * WriteBuffer);
        auto flush = [&] {
            if (file.write(buffer) != buffer.size())
                throw Failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
            buffer.resize(0);
        };
        const std::vector<ResultColumn>& columns = rows.Columns();
        marks.resize(columns.size());
        // Takes the columns' new marks; true when there were any.
        auto newMarks = [&] {
            bool found = false;
            for (size_t i = 0; i < columns.size(); ++i) {
                if (marks[i].isEmpty() && !columns[i].inexact.isEmpty()) {
                    marks[i] = columns[i].inexact;
                    found = true;
                }
            }
            return found;
        };
        newMarks();
        if (withHeader) {
            for (size_t i = 0; i < columns.size(); ++i) {
                csv.AppendQuoted(marks[i].isEmpty() ? columns[i].name : columns[i].name + QStringLiteral(" (inexact)"));
                buffer += ',';
            }
            buffer += "\r\n";
        }
        ExportResult result;
        ResultRow row;
        bool markedLater = false;
        while (!markedLater && rows.Next(row)) {
            for (size_t i = 0; i < columns.size(); ++i) {
                csv.AppendField(FieldText(row[i], columns[i].type, true));
                buffer += ',';
            }
            buffer += "\r\n";
            if (buffer.size() >= WriteBuffer)
                flush();
            Report(progress, ++result.rows);
            markedLater = newMarks() && withHeader;
        }
        if (markedLater) {
            file.cancelWriting();
            rows.Restart();
            continue;
        }
        flush();
        if (!file.commit())
            throw Failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        for (size_t i = 0; i < columns.size(); ++i) {
            if (!marks[i].isEmpty()) {
                result.inexact.push_back(columns[i]);
                result.inexact.back().inexact = marks[i];
            }
        }
        return result;
    }
}

ExportResult DataSetToExcel(ExportRows& rows, const QString& path, bool withHeader, const ExportProgress& progress)
{
    Workbook workbook(path);
    const std::vector<ResultColumn>& columns = rows.Columns();
    ExportResult result;
    int sheetRow = 0;
    bool cut = false;
    if (withHeader) {
        for (size_t i = 0; i < columns.size(); ++i) {
            workbook.Write(sheetRow, static_cast<int>(i), WorkbookText(columns[i].name, cut));
            result.cutValues += cut ? 1 : 0;
        }
        ++sheetRow;
    }
    ResultRow row;
    while (rows.Next(row)) {
        for (size_t i = 0; i < columns.size(); ++i) {
            workbook.Write(sheetRow, static_cast<int>(i), WorkbookText(FieldText(row[i], columns[i].type, true), cut));
            result.cutValues += cut ? 1 : 0;
        }
        ++sheetRow;
        Report(progress, ++result.rows);
    }
    workbook.Finish(path);
    result.inexact = Inexact(columns);
    return result;
}
