#pragma once
// A captioned group of radio buttons, one per item, laid out in columns,
// with at most one item selected; -1 stands for none.
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns = 1, QWidget* parent = nullptr);

    int Count() const { return items_.size(); }
    QString Item(int index) const { return items_.value(index); }
    int IndexOf(const QString& item) const { return items_.indexOf(item); }

    int ItemIndex() const;
    // An index outside the items selects none.
    void SetItemIndex(int index);

private:
    QStringList items_;
    QButtonGroup* buttons_;
};
