#pragma once
// Single-line edits for a number kept as a signed 64-bit value and shown in
// decimal, or as "0x" and upper-case hexadecimal digits, between a lower
// and an upper bound, optionally aligned to a page. The typed text is
// taken when the edit loses the focus (an edit shown in hexadecimal also
// takes bare hexadecimal digits that are no decimal number); text that is
// no number gives the last value back. THexEdit serves addresses and fill bytes, THexEdit64
// counters that have no upper bound.
#include <QLineEdit>
#include <cstdint>

// What the two edits share; they differ in their bounds and hints.
class THexEditBase : public QLineEdit {
    Q_OBJECT
public:
    int64_t IntValue() const { return intValue_; }
    // Clamped to the bounds (the lower one wins when they cross) and
    // aligned; -1 is stored without changing the text.
    void SetIntValue(int64_t value);

    int64_t Min() const { return min_; }
    int64_t Max() const { return max_; }
    // A value outside the new bound is brought to it.
    void SetMinValue(int64_t value);
    void SetMaxValue(int64_t value);

    int Digits() const { return digits_; }
    void SetDigits(int digits);
    bool ViewAsHex() const { return viewAsHex_; }
    void SetViewAsHex(bool hex);
    // A power of two; alignment applies above 1.
    int PageAlign() const { return pageAlign_; }
    void SetPageAlign(int pageAlign);
    // True aligns to the start of the page, false to its last address.
    bool StartValue() const { return startValue_; }
    void SetStartValue(bool start) { startValue_ = start; }

    // The text (and hint) for the value.
    void RefreshView();
    // Takes the typed text: decimal, or hexadecimal after "0x" (or without
    // it in a hexadecimal view, when the digits are no decimal number).
    void ValidateText();
    int64_t AlignValue(int64_t value) const;

signals:
    // The edit lost the focus and took its text.
    void Exit();
    // The typed text gave another value (out of the bounds, aligned) or
    // none: the edit shows what it holds instead.
    void NotTakenAsTyped(const QString& typed);

protected:
    struct Bounds {
        int64_t min;
        int64_t max;
        bool maxZeroIsUnbounded;
        bool negativeBoundsIgnored;
    };
    THexEditBase(QWidget* parent, const Bounds& bounds);

    virtual void UpdateHint() = 0;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool Unbounded() const { return maxZeroIsUnbounded_ && max_ == 0; }

    int64_t intValue_ = 0;
    int64_t min_;
    int64_t max_;
    bool maxZeroIsUnbounded_;
    bool negativeBoundsIgnored_;
    int digits_ = 6;
    bool viewAsHex_ = false;
    int pageAlign_ = 0;
    bool startValue_ = false;
};

// Bounds -1 and 10000; a Max of 0 allows nothing above 0. The hint shows
// the decimal value of a positive value when ShowIntegerHint is set.
class THexEdit : public THexEditBase {
    Q_OBJECT
public:
    explicit THexEdit(QWidget* parent = nullptr);

    bool ShowIntegerHint = true;

protected:
    void UpdateHint() override;
};

// Bounds 0 and 0; a Max of 0 means no upper bound and negative bounds are
// ignored. The hint always shows the decimal value.
class THexEdit64 : public THexEditBase {
    Q_OBJECT
public:
    explicit THexEdit64(QWidget* parent = nullptr);

protected:
    void UpdateHint() override;
};
