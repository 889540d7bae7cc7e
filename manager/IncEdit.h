#pragma once
// "Source Value": edits one incremental value source (its number, read
// only, description, current value, increment, maximum and print format),
// with a preview of the current value in that format. OK is refused while
// the current value is not below the maximum, unless the source has no
// limit, and typed settings that would issue a value again (the values the
// source issued already, or one value to every board with the increment
// 0) are taken only once the user has confirmed them.
#include "engine/IncrementalStore.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class THexEdit64;

class TfIncEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfIncEdit(QWidget* parent = nullptr);

    QString IncNumber() const;
    void SetIncNumber(const QString& number);
    QString Description() const;
    void SetDescription(const QString& description);
    int64_t CurrentValue() const;
    void SetCurrentValue(int64_t value);
    int64_t Increment() const;
    void SetIncrement(int64_t increment);
    int64_t MaxValue() const;
    void SetMaxValue(int64_t value);
    QString Format() const;
    void SetFormat(const QString& format);

    // The values the source issued that it would issue again with these
    // settings (current value, increment, maximum), asked on OK; none
    // where it is not set (a new source).
    std::function<IssuedValues(int64_t current, int64_t increment, int64_t max)> IssuedAgain;
    // The numbers the editor shows now are what the user saw: only numbers
    // typed since can make the source issue a value again. Unremembered,
    // every number counts as typed.
    void RememberShown();

    // The preview of the current value in the format.
    void heCurrentValueChange();
    void btnOKClick();

    QLineEdit* edNo;
    QLineEdit* edDescription;
    THexEdit64* heCurrentValue;
    QSpinBox* spInc;
    THexEdit64* heMax;
    QCheckBox* chNoLimit;
    QLineEdit* edFormat;
    QLineEdit* edPreview;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    bool numbersTyped() const;
    std::optional<std::array<int64_t, 3>> shown_;
};
