#include "AdoConnection.h"

#include "AdoProviders.h"
#include "AdoQuery.h"
#include "AdoSchema.h"
#include "AdoStatement.h"
#include "ConnectWait.h"
#include "ConnectionThread.h"
#include "DatabaseError.h"
#include "Dialects.h"
#include "OdbcStatement.h"
#include "PostgresHandle.h"
#include "ServerProbe.h"
#include "StatementCancel.h"
#include "StatementTrial.h"
#include "StatementWatch.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <algorithm>
#include <atomic>
#include <utility>

namespace platform {

namespace {

// Qt SQL keeps connections by name in one process-wide list.
QString NewQtConnectionName()
{
    static std::atomic<quint64> counter = 0;
    return QStringLiteral("corvane-ado-%1").arg(++counter);
}

// Errors by which the database says it ends the connection: the SQL
// states of a broken connection (class 08), of a server that shuts down or
// ended the session (57P01-57P03, 57P05) and of an idle transaction ended
// by time-out (25P03). Drivers that see the connection go close it
// themselves; these say so while it still looks open.
bool EndsConnection(const QSqlError& error)
{
    static const QStringList endingStates {QStringLiteral("57P01"), QStringLiteral("57P02"), QStringLiteral("57P03"),
                                           QStringLiteral("57P05"), QStringLiteral("25P03")};
    const QString state = error.nativeErrorCode();
    return state.startsWith(QLatin1String("08")) || endingStates.contains(state);
}

// How long the answer of a server asked before opening is waited for
// with the thread blocked, before the wait runs the event loop: a live
// server answers sooner, even on a loaded machine, and so short a pause
// passes for the click's own.
constexpr int QuickAnswerMs = 250;

// Seconds of a time limit, as the client library takes its connection
// time-out: whole seconds, and at least 2.
int ConnectTimeoutSeconds(int limitMs)
{
    return std::max(2, (limitMs + 999) / 1000);
}

// Enough for every statement a program runs again and again; past it the
// connection starts afresh rather than keep statements without end.
constexpr qsizetype MaxPreparedStatements = 256;

// The part of the step time limit a statement waits for another session's
// lock unless told: the database ends the wait, and says why, well before
// the limit would end it as a lost connection.
int LockWaitWithin(int limitMs)
{
    return limitMs * 3 / 4;
}

// How long one trial waits off the caller's thread for the database to get
// through a statement that ran out the time limit. A statement held longer
// (a lock kept for minutes) is not through: the next trial waits again, so
// that the caller is held by it once however long the database holds it.
constexpr int ReplayLimitFactor = 3;

}  // namespace

// The user's cancel of one step: asked of the step's watch once the step
// runs, before that it keeps the step from running at all.
struct StepCancel {
    std::mutex mutex;
    bool asked = false;
    StatementWatch* watch = nullptr;

    void Ask()
    {
        const std::lock_guard lock(mutex);
        asked = true;
        if (watch)
            watch->Cancel();
    }
    // Whether it was asked already.
    bool Attach(StatementWatch* stepWatch)
    {
        const std::lock_guard lock(mutex);
        watch = stepWatch;
        return asked;
    }
    void Detach()
    {
        const std::lock_guard lock(mutex);
        watch = nullptr;
    }
};

AdoConnection::AdoConnection()
    : catalog_(std::make_unique<CatalogCache>())
{
}

AdoConnection::~AdoConnection()
{
    Close();
    for (AdoQuery* query : queries_)
        query->connection_ = nullptr;
}

void AdoConnection::SetConnectionString(const QString& text)
{
    if (Connected())
        throw EDatabaseError(QStringLiteral("The connection string cannot change while the connection is open."));
    if (text != connectionString_) {
        const std::lock_guard lock(session_);
        connectSetting_.clear();
        givenUp_.reset();
        probe_.reset();
        trial_.reset();
        serverAnswered_ = false;
    }
    connectionString_ = text;
}

void AdoConnection::SetTimeLimit(int ms)
{
    stepLimitMs_ = ms;
    connectSeconds_ = ms > 0 ? ConnectTimeoutSeconds(ms) : 0;
}

QString AdoConnection::ReadOnlyReason() const
{
    const std::lock_guard lock(session_);
    return open_ ? readOnlyReason_ : QString();
}

QString AdoConnection::DisplayName() const
{
    const std::lock_guard lock(session_);
    return displayName_;
}

bool AdoConnection::OnConnectionThread() const
{
    return thread_ && thread_->IsCurrent();
}

void AdoConnection::SetConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void AdoConnection::Open()
{
    if (Connected() && !Lost())
        return;
    Close();
    const ProviderSettings settings = ProviderSettingsFor(platform::ConnectionString(connectionString_), sqliteAccess_, OpenTimeoutSeconds());
    AwaitServer(settings);
    if (!thread_)
        thread_ = std::make_unique<ConnectionThread>();
    ++stepsHandedOver_;
    const auto cancel = std::make_shared<StepCancel>();
    thread_->Run([&] { OpenStep(settings, *cancel); }, settings.displayName, [cancel] { cancel->Ask(); }, ConnectWait::For::Connection);
    probe_.reset();
    trial_.reset();
}

void AdoConnection::OpenStep(const ProviderSettings& settings, StepCancel& cancel)
{
    // Opening may read the database (SQLite reads its file), which a lock
    // of another session holds as it holds any statement.
    StatementWatch watch(-1, TimeLimit(), nullptr);
    const QString cancelled = QStringLiteral("Opening %1 was cancelled.").arg(settings.displayName);
    if (cancel.Attach(&watch))
        throw EOpenCancelled(cancelled);
    watch_ = &watch;
    const auto over = qScopeGuard([&] {
        cancel.Detach();
        watch_ = nullptr;
    });
    try {
        OpenSession(settings);
    } catch (const EDatabaseError&) {
        if (watch.Cancelled())
            throw EOpenCancelled(cancelled);
        if (watch.Expired())
            throw EDatabaseError(QStringLiteral("Cannot open %1: no answer within %2 s").arg(settings.displayName).arg(TimeLimit() / 1000.0));
        throw;
    }
    if (watch.Cancelled()) {
        CloseSession();
        throw EOpenCancelled(cancelled);
    }
}

void AdoConnection::OpenSession(const ProviderSettings& settings)
{
    const QString name = NewQtConnectionName();
    QString failure;
    // An ODBC driver keeps its socket to itself: the one the opening makes is it.
    const bool findSocket = settings.client == ClientLibrary::Odbc;
    const std::vector<SocketEnds> before = findSocket ? ConnectedSockets() : std::vector<SocketEnds>();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, name);
        if (!db.isValid()) {
            failure = QStringLiteral("The Qt SQL driver %1 is not installed.").arg(settings.driver);
        } else {
            // A setting the database's description asked for when the
            // connection last opened is there from the first connect: a
            // driver may read its database as it connects, which another
            // session's lock holds for as long as the driver is told.
            db.setDatabaseName(connectSetting_.isEmpty() ? settings.databaseName : settings.databaseName + QLatin1Char(';') + connectSetting_);
            db.setHostName(settings.hostName);
            db.setPort(settings.port);
            db.setUserName(settings.userName);
            db.setPassword(settings.password);
            db.setConnectOptions(settings.connectOptions);
            if (!db.open())
                failure = DriverMessage(db.lastError());
        }
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(name);
        throw EDatabaseError(QStringLiteral("Cannot open %1: %2").arg(settings.displayName, failure));
    }
    qtName_ = name;
    database_ = QSqlDatabase::database(name, false);
    socket_ = findSocket ? SessionSocket(before, ConnectedSockets(), settings.odbcPort) : SessionSocket();
    {
        const std::lock_guard lock(session_);
        readOnlyReason_ = settings.readOnlyReason;
        displayName_ = settings.displayName;
    }
    lost_ = false;
    timedOut_ = false;
    sessionLockWaitMs_ = NotSet;
    keptLockWaitMs_ = -1;
    open_ = true;
    try {
        std::unique_ptr<SqlDialect> dialect = ChooseDialect(*this, settings.client);
        {
            const std::lock_guard lock(session_);
            dialect_ = std::move(dialect);
        }
        if (const QString setting = dialect_->ConnectSetting(*this); setting != connectSetting_) {
            connectSetting_ = setting;
            database_.close();
            database_.setDatabaseName(setting.isEmpty() ? settings.databaseName : settings.databaseName + QLatin1Char(';') + setting);
            if (!database_.open())
                throw EDatabaseError(DriverMessage(database_.lastError()));
        }
        cancel_ = dialect_->StatementCanceller(*this);
        // Opening may read what another session locks (a SQLite file).
        KeepLockWait();
        dialect_->SessionOpened(*this);
    } catch (const EDatabaseError& error) {
        CloseSession();
        throw EDatabaseError(QStringLiteral("Cannot open %1: %2").arg(settings.displayName, error.Message()));
    }
}

int AdoConnection::OpenTimeoutSeconds() const
{
    return connectSeconds_ > 0 ? connectSeconds_ : DefaultConnectTimeoutSeconds;
}

void AdoConnection::AwaitServer(const ProviderSettings& settings)
{
    // A file answers at once. A server that ReadyToOpen found answering has
    // just been asked.
    if (!settings.server || std::exchange(serverAnswered_, false))
        return;
    // Opened on this thread, a connection to a server that takes it and
    // never answers would hold the thread (and its window) for the whole
    // time-out, or for good with an ODBC driver that keeps to none: the
    // server is asked off the thread first, and opened here only once it
    // answered. It gets a second longer than the wait, so that a server
    // that does not answer is found by the wait, not by the attempt.
    const int seconds = OpenTimeoutSeconds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const ServerProbe probe(settings, seconds + 1);
    if (probe.WaitForAnswer(QuickAnswerMs))
        return;
    const bool waited = WaitForServer({settings.displayName, [&] { return probe.Answered().has_value(); }, deadline});
    if (!waited)
        throw EOpenCancelled(QStringLiteral("Opening %1 was cancelled.").arg(settings.displayName));
    // A server that refused the attempt answers: opening here tells why.
    if (!probe.Answered())
        throw EDatabaseError(QStringLiteral("Cannot open %1: no answer within %2 s").arg(settings.displayName).arg(seconds));
}

void AdoConnection::OpenAgainWhenLost()
{
    if (Lost())
        Open();
}

bool AdoConnection::ReadyToOpen()
{
    if (Connected() && !Lost())
        return true;
    ProviderSettings settings;
    try {
        settings = ProviderSettingsFor(platform::ConnectionString(connectionString_), sqliteAccess_, OpenTimeoutSeconds());
    } catch (const EDatabaseError&) {
        return true;  // opening says what is wrong
    }
    std::optional<GivenUp> givenUp;
    {
        const std::lock_guard lock(session_);
        givenUp = givenUp_;
    }
    // A file is always worth a try, unless it held a statement.
    if (!settings.server && !givenUp)
        return true;
    const auto ask = [&] {
        if (givenUp)
            trial_ = std::make_unique<StatementTrial>(connectionString_, sqliteAccess_, givenUp->sql, givenUp->bindings, ReplayLimitFactor * TimeLimit());
        else
            probe_ = std::make_unique<ServerProbe>(settings, OpenTimeoutSeconds());
    };
    if (!probe_ && !trial_) {
        ask();
        return false;
    }
    const std::optional<bool> answered = trial_ ? trial_->Through() : probe_->Answered();
    if (!answered)
        return false;
    probe_.reset();
    trial_.reset();
    if (!*answered) {
        // Asked again at once: the next call has a fresh answer.
        ask();
        return false;
    }
    {
        const std::lock_guard lock(session_);
        givenUp_.reset();
    }
    serverAnswered_ = settings.server;
    return true;
}

bool AdoConnection::RoundTrip(const std::function<bool()>& step, const QString& sql, const Bindings& bindings) const
{
    // A test's stand-in for a network that never carries the statement.
    if (roundTripFilter_ && !roundTripFilter_(sql, bindings)) {
        const std::lock_guard lock(session_);
        timedOut_ = lost_ = true;
        return false;
    }
    const bool done = step();
    const std::lock_guard lock(session_);
    if (done) {
        givenUp_.reset();
        aliveAfterFailure_ = false;
        return true;
    }
    // A step the user cancelled ends cancelled, even where the database
    // took the cancel only as the limit ran out (a driver's lock wait that
    // no cancel ends): the session holds, unless the client saw it break.
    if (watch_ && watch_->Expired() && !watch_->Cancelled()) {
        timedOut_ = lost_ = true;
        givenUp_ = GivenUp{sql, bindings};
    }
    return false;
}

bool AdoConnection::StepEnding() const
{
    return watch_ && watch_->Ending();
}

int AdoConnection::SessionSocketNow() const
{
    const PGconn* handle = PostgresHandle(database_);
    return handle ? PQsocket(handle) : socket_.Current();
}

void AdoConnection::RunOnThread(const std::function<void()>& work) const
{
    ++stepsHandedOver_;
    const auto cancel = std::make_shared<StepCancel>();
    thread_->Run([&] { RunStep(work, *cancel); }, DisplayName(), [cancel] { cancel->Ask(); });
}

void AdoConnection::RunStep(const std::function<void()>& work, StepCancel& cancel) const
{
    const bool lostBefore = lost_;
    // A step on a connection that is not open fails as it would anyway.
    const bool session = open_ && !lostBefore;
    StatementWatch watch(session ? SessionSocketNow() : -1, session ? TimeLimit() : 0, session ? cancel_ : nullptr);
    if (cancel.Attach(&watch))
        throw EStatementCancelled(QStringLiteral("The statement was cancelled."));
    watch_ = &watch;
    aliveAfterFailure_ = false;
    const auto over = [&] {
        cancel.Detach();
        watch_ = nullptr;
        // No cancel is asked from here on. One still under way (a login to
        // a server that stopped answering) may yet end the session's next
        // statement: the session goes, and the next step opens another.
        const bool lateCancel = watch.End();
        if (session && lateCancel && !lost_)
            AbandonSession();
        // A driver that saw its connection go closes it itself.
        if (open_ && database_.isValid() && !database_.isOpen())
            lost_ = true;
    };
    try {
        if (session)
            KeepLockWait();
        work();
    } catch (const EDatabaseError& error) {
        over();
        if (!session)
            throw;
        // A failure that did not say so (a driver's words, a value that
        // could not be read) may still be the session's end.
        if (!lost_ && !aliveAfterFailure_ && !watch.Expired() && DriverSaysGone()) {
            lost_ = true;
            throw EConnectionLost(LostMessage(error.Message()));
        }
        // A session the time limit broke (its socket shut) is lost, cancel
        // or not: the caller must open it again.
        if (watch.Cancelled() && !lost_)
            throw EStatementCancelled(QStringLiteral("The statement was cancelled."));
        if (watch.Expired()) {
            // Whatever the driver said of the end it was given.
            timedOut_ = true;
            if (!lost_ || database_.isOpen())
                AbandonSession();
            throw EConnectionLost(LostMessage(QString()));
        }
        if (lost_ && !dynamic_cast<const EConnectionLost*>(&error))
            throw EConnectionLost(LostMessage(error.Message()));
        throw;
    } catch (...) {
        over();
        throw;
    }
    over();
}

int AdoConnection::ConfiguredLockWait() const
{
    if (lockWaitMs_ >= 0)
        return lockWaitMs_;
    const int limit = TimeLimit();
    return limit > 0 ? LockWaitWithin(limit) : -1;
}

void AdoConnection::KeepLockWait() const
{
    const int wanted = noLockWaits_ > 0 ? 0 : ConfiguredLockWait();
    if (wanted == sessionLockWaitMs_ || writesOpen_ > 0)
        return;
    keptLockWaitMs_ = dialect_->KeepLockWait(*this, wanted);
    sessionLockWaitMs_ = wanted;
}

QString AdoConnection::LockedMessage() const
{
    const int kept = keptLockWaitMs_;
    const QString statement = QStringLiteral("The statement on %1").arg(DisplayName());
    if (kept == 0)
        return statement + QStringLiteral(" met another session's lock and did not wait for it.");
    if (kept > 0)
        return statement + QStringLiteral(" waited past the limit of %1 s for another session's lock.").arg(kept / 1000.0);
    return statement + QStringLiteral(" waited past the database's limit for another session's lock.");
}

bool AdoConnection::DriverSaysGone() const
{
    // The dialect changes only on this thread, where this is asked.
    return dialect_ && dialect_->Client() == ClientLibrary::Odbc && OdbcSessionGone(database_);
}

void AdoConnection::AbandonSession() const
{
    lost_ = true;
    ReleaseStatements();
    ForgetCatalog();
    database_.close();
}

void AdoConnection::ReleaseStatements() const
{
    // The driver manager lets go of a session's statements as the session
    // closes, and a handle freed after that may by then be another
    // connection's statement: every statement of our own goes first.
    if (cancel_)
        cancel_->Release();
    cancel_.reset();
    statements_.clear();
}

QString AdoConnection::LostMessage(const QString& reason) const
{
    const QString said = timedOut_ ? QStringLiteral("no answer within %1 s").arg(TimeLimit() / 1000.0) : reason;
    const QString lost = QStringLiteral("The connection to %1 was lost").arg(DisplayName());
    return said.isEmpty() ? lost + QLatin1Char('.') : lost + QStringLiteral(": ") + said;
}

bool AdoConnection::InFailedTransaction() const
{
    const PGconn* handle = PostgresHandle(database_);
    return handle && PQtransactionStatus(handle) == PQTRANS_INERROR;
}

void AdoConnection::Close()
{
    if (!Connected())
        return;
    for (AdoQuery* query : queries_)
        query->Close();
    if (OnConnectionThread())
        CloseSession();
    else
        thread_->Run([&] { CloseSession(); }, DisplayName());
}

void AdoConnection::CloseSession()
{
    // No step runs, so no cancel is asked of it.
    ReleaseStatements();
    ForgetCatalog();
    database_.close();
    database_ = QSqlDatabase();
    socket_ = SessionSocket();
    QSqlDatabase::removeDatabase(qtName_);
    qtName_.clear();
    open_ = false;
    const std::lock_guard lock(session_);
    dialect_.reset();
}

const SqlDialect& AdoConnection::Dialect() const
{
    const std::lock_guard lock(session_);
    if (!Connected() || !dialect_)
        throw EDatabaseError(QStringLiteral("The database connection is closed."));
    return *dialect_;
}

QSqlDatabase AdoConnection::Database() const
{
    if (!Connected())
        throw EDatabaseError(QStringLiteral("The database connection is closed."));
    if (Lost())
        throw EConnectionLost(LostMessage(QString()));
    Q_ASSERT_X(!thread_ || thread_->IsCurrent(), "AdoConnection::Database", "used outside the connection's steps");
    return database_;
}

void AdoConnection::ThrowFailure(const QSqlError& error) const
{
    ThrowFailure(error, OdbcCodes{});
}

void AdoConnection::ThrowFailure(const QSqlError& error, const OdbcCodes& odbc) const
{
    QString reason = DriverMessage(error);
    // The client library knows a connection it saw break, whatever the
    // error says.
    const PGconn* handle = PostgresHandle(database_);
    if (!database_.isOpen() || EndsConnection(error) || (handle && PQstatus(handle) == CONNECTION_BAD))
        lost_ = true;
    if (!lost_ && DriverSaysGone())
        lost_ = true;
    // The step's end need not ask again.
    aliveAfterFailure_ = !lost_;
    if (lost_)
        throw EConnectionLost(LostMessage(reason));
    if (dialect_ && dialect_->WaitedForLock(error, odbc))
        throw EStatementLocked(LockedMessage());
    throw EDatabaseError(reason);
}

NoLockWait::NoLockWait(const AdoConnection& connection, bool active)
    : connection_(active ? &connection : nullptr)
{
    if (connection_)
        ++connection_->noLockWaits_;
}

NoLockWait::~NoLockWait()
{
    if (connection_)
        --connection_->noLockWaits_;
}

CatalogCache& AdoConnection::Catalog() const
{
    return *catalog_;
}

void AdoConnection::ForgetCatalog() const
{
    *catalog_ = CatalogCache();
}

Statement AdoConnection::PreparedStatement(const QString& sql, const Bindings& bindings, bool& reused) const
{
    const auto found = statements_.constFind(sql);
    reused = found != statements_.constEnd();
    if (reused)
        return *found;
    // Not forward-only: Qt's PostgreSQL driver then loses the tables that
    // result columns come from, which Post needs.
    auto query = std::make_shared<QSqlQuery>(Database());
    if (!RoundTrip([&] { return query->prepare(sql); }, sql, bindings)) {
        const OdbcCodes codes = OdbcFailureCodes(*this, *query);
        if (!dialect_->WaitedForLock(query->lastError(), codes))
            ForgetCatalog();
        ThrowFailure(query->lastError(), codes);
    }
    if (statements_.size() >= MaxPreparedStatements)
        statements_.clear();
    statements_.insert(sql, query);
    return query;
}

void AdoConnection::ForgetStatement(const QString& sql) const
{
    statements_.remove(sql);
}

void AdoConnection::Attach(AdoQuery* query)
{
    queries_.push_back(query);
}

void AdoConnection::Detach(AdoQuery* query)
{
    queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

}  // namespace platform
