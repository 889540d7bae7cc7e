#pragma once
// The cells of a workbook's first sheet, read straight out of its zip
// archive: "_xHHHH_" read back as the character it stands for. A sheet
// that is no well-formed XML (which a spreadsheet program takes for
// damaged) says why.
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <zip.h>

struct WorkbookSheet {
    QList<QStringList> rows;
    // Why the sheet could not be read; empty where it was.
    QString error;
};

inline WorkbookSheet ReadWorkbookSheet(const QString& workbook)
{
    WorkbookSheet sheet;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(workbook).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        sheet.error = QStringLiteral("cannot open %1: error %2").arg(workbook).arg(error);
        return sheet;
    }
    QByteArray xml;
    zip_stat_t stat;
    zip_file_t* entry = zip_stat(archive, "xl/worksheets/sheet1.xml", 0, &stat) == 0 ? zip_fopen(archive, "xl/worksheets/sheet1.xml", 0) : nullptr;
    if (entry) {
        xml.resize(static_cast<qsizetype>(stat.size));
        if (zip_fread(entry, xml.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
            xml.clear();
        zip_fclose(entry);
    }
    zip_close(archive);
    if (xml.isEmpty()) {
        sheet.error = QStringLiteral("no sheet in %1").arg(workbook);
        return sheet;
    }
    static const QRegularExpression escaped(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QList<QStringList>& rows = sheet.rows;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("row")) {
            rows << QStringList();
        } else if (reader.isStartElement() && reader.name() == QLatin1String("c")) {
            // Columns are addressed by letter: empty cells are left out.
            const QString reference = reader.attributes().value(QLatin1String("r")).toString();
            const int column = reference.at(0).unicode() - 'A';
            while (rows.last().size() < column)
                rows.last() << QString();
            rows.last() << QString();
        } else if (reader.isStartElement() && reader.name() == QLatin1String("t")) {
            const QString raw = reader.readElementText();
            QString text;
            qsizetype at = 0;
            for (QRegularExpressionMatchIterator it = escaped.globalMatch(raw); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                text += raw.mid(at, match.capturedStart() - at) + QChar(match.captured(1).toUShort(nullptr, 16));
                at = match.capturedEnd();
            }
            rows.last().last() = text + raw.mid(at);
        }
    }
    if (reader.hasError())
        sheet.error = QStringLiteral("the sheet of %1 is no well-formed XML: %2").arg(workbook, reader.errorString());
    return sheet;
}
