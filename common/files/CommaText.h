#pragma once
// Comma text, the list form of script options: items separated by commas or
// blanks (control characters count as blanks), an item in double quotes may
// hold either ("" inside the quotes stands for one quote). Items of the form
// name=value are looked up by their name.
#include <QByteArray>
#include <QList>

QList<QByteArray> ReadCommaText(const QByteArray& text);

// The items as comma text that reads back as the same items: joined by
// commas, an item with a blank, a control character, a comma or a double
// quote in double quotes (inner quotes doubled); one empty item alone is
// written as two double quotes.
QByteArray WriteCommaText(const QList<QByteArray>& items);

// The text after the first "=" of the first item whose name (the text
// before that "=") equals `name` without regard to case; empty when no item
// has that name. Items without "=" have no name.
QByteArray CommaTextValue(const QList<QByteArray>& items, const QByteArray& name);
