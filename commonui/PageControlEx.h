#pragma once
// A page control without tabs: its pages take the whole control and are
// switched by code alone. It can be left with no active page, and it finds
// the next or previous enabled page, which is how a wizard walks its sheets.
#include <QStackedWidget>
#include <QString>
#include <functional>

// One page: a caption and a hint (a wizard shows them as the page's header)
// and a handler run each time the page becomes the active one.
class TTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabSheet(const QString& name, QWidget* parent = nullptr);

    QString Caption;
    QString Hint;
    std::function<void()> OnShow;

    // Whether the page takes part in a walk, whatever its parents' state.
    bool PageEnabled() const;
};

class TPageControlEx : public QStackedWidget {
    Q_OBJECT
public:
    explicit TPageControlEx(const QString& name, QWidget* parent = nullptr);

    void AddPage(TTabSheet* page);
    // The page takes position `index`; the pages from there on move up one.
    void InsertPage(int index, TTabSheet* page);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Page(int index) const { return pages_.value(index); }
    // -1 for a page of another control and for none.
    int PageIndexOf(const TTabSheet* page) const;

    // None (nullptr) after construction.
    TTabSheet* ActivePage() const { return active_; }
    int ActivePageIndex() const { return PageIndexOf(active_); }
    // Shows the page (none shows an empty control); a page that becomes
    // active runs its show handler.
    void SetActivePage(TTabSheet* page);

    // The first enabled page after (forward) or before the given one, which
    // itself never counts; from no page the search starts at the first
    // (forward) or last page. No wrap-around: nullptr when there is none.
    TTabSheet* FindNextEnabledPage(const TTabSheet* page, bool forward) const;

private:
    QList<TTabSheet*> pages_;
    QWidget* empty_;
    TTabSheet* active_ = nullptr;
};
