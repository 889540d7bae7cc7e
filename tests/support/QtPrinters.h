#pragma once
// Readable failure messages for the Qt values these tests compare.
//
// Every test source gets this header first, through the compiler (see
// corvane_add_test): GoogleTest's printer of a type is one template, and a
// source that compared a QStringList without these overloads in sight would
// give the whole binary its byte-dump printer instead.
#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <gtest/gtest-printers.h>
#include <ostream>
#include <string>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << testing::PrintToString(value.toStdString());
}

inline void PrintTo(const QStringList& value, std::ostream* out)
{
    *out << '[';
    for (qsizetype i = 0; i < value.size(); ++i)
        *out << (i > 0 ? ", " : "") << testing::PrintToString(value[i].toStdString());
    *out << ']';
}

// Bytes as an escaped text: "AB\r\n\0\xFF".
inline void PrintTo(const QByteArray& value, std::ostream* out)
{
    *out << testing::PrintToString(value.toStdString());
}

inline void PrintTo(const QList<QByteArray>& value, std::ostream* out)
{
    *out << '[';
    for (qsizetype i = 0; i < value.size(); ++i)
        *out << (i > 0 ? ", " : "") << testing::PrintToString(value[i].toStdString());
    *out << ']';
}

inline void PrintTo(const QDateTime& value, std::ostream* out)
{
    *out << (value.isValid() ? value.toString(Qt::ISODateWithMs).toStdString() : std::string("(no date-time)"));
}

inline void PrintTo(const QDate& value, std::ostream* out)
{
    *out << (value.isValid() ? value.toString(Qt::ISODate).toStdString() : std::string("(no date)"));
}

inline void PrintTo(const QTime& value, std::ostream* out)
{
    *out << (value.isValid() ? value.toString(Qt::ISODateWithMs).toStdString() : std::string("(no time)"));
}

inline void PrintTo(const QVariant& value, std::ostream* out)
{
    if (!value.isValid()) {
        *out << "(no value)";
        return;
    }
    *out << value.typeName() << ' ' << testing::PrintToString(value.toString().toStdString());
}

inline void PrintTo(const QColor& value, std::ostream* out)
{
    *out << value.name(QColor::HexArgb).toStdString();
}

inline void PrintTo(const QPoint& value, std::ostream* out)
{
    *out << '(' << value.x() << ", " << value.y() << ')';
}

inline void PrintTo(const QSize& value, std::ostream* out)
{
    *out << value.width() << 'x' << value.height();
}

inline void PrintTo(const QRect& value, std::ostream* out)
{
    *out << value.width() << 'x' << value.height() << " at (" << value.x() << ", " << value.y() << ')';
}
