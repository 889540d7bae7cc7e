#pragma once
// The batch counter panel beside a channel's tile: it counts the passed and
// failed programming runs of the channel against a batch size and shows the
// batch id, the totals with their percentages and a coloured status line.
// While batch counting is on, the channel runs scripts only while its panel
// has work outstanding. 185 x 245 pixels, the size of a tile.
#include <QDateTime>
#include <QFrame>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TBatchStats : public QFrame {
    Q_OBJECT
public:
    explicit TBatchStats(QWidget* parent = nullptr);

    int BatchSize() const { return batchSize_; }
    // Ignores a value equal to the current one or below 1.
    void SetBatchSize(int value);
    int Passed() const { return passed_; }
    // Ignore a value equal to the current one or negative.
    void SetPassed(int value);
    int Failed() const { return failed_; }
    void SetFailed(int value);
    // Passed + Failed < BatchSize, as of the last recomputation.
    bool Outstanding() const { return outstanding_; }
    // The network is shut down: the status line says so.
    bool Shutdown() const { return shutdown_; }
    void SetShutdown(bool value);

    // Fired on every change of the batch id; Sender is the edBatch edit.
    std::function<void(QObject* Sender)> OnBatchChange;
    // Fired by "&Summary"; Sender is the btnBatch button.
    std::function<void(QObject* Sender)> OnBatchSummary;

    // Both counts back to 0, without asking; the batch starts now.
    void ResetCount();
    // When the counts last started from nothing: the batch's runs are the
    // ones since. Null where that is not known.
    QDateTime BatchStart() const { return batchStart_; }
    void SetBatchStart(const QDateTime& start) { batchStart_ = start; }
    // The runs of the program whose passes and fails the counts hold (as
    // their rows name them), the run under way last: a reset keeps that
    // one alone.
    QStringList BatchRuns() const { return batchRuns_; }
    void SetBatchRuns(const QStringList& runs) { batchRuns_ = runs; }
    // Rewrites the figures, Outstanding and the status line.
    void CalcTotals();

    QLabel* labStatus;
    QLineEdit* edBatch;
    QLineEdit* edBatchSize;
    QLineEdit* edTotalTested;
    QLineEdit* edPass;
    QLineEdit* edFail;
    QPushButton* btnReset;
    QPushButton* btnBatch;

private:
    void btnResetClick();
    void edBatchSizeChange();
    void TriggerBatchChange(QObject* Sender);
    void TriggerBatchSummary(QObject* Sender);

    int batchSize_ = 500;
    int passed_ = 0;
    int failed_ = 0;
    bool outstanding_ = false;
    bool shutdown_ = true;
    QDateTime batchStart_;
    QStringList batchRuns_;
};
