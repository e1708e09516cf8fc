/*
 * Tests NSDBUtil, the SQLite wrapper, and NSDBDataModel, the row store its queries fill, against
 * database files in a fresh temporary folder. ProbedDB subclasses NSDBUtil to expose its
 * connection and last result code, so tests can check codes and install a busy handler. The tests
 * cover behaviour without a connection, table creation and dropping, transactions, the text form
 * of values, odd table names, read-only files, lock contention with a second connection on its own
 * thread, bound parameters, prepared statements, and statements kept between calls.
 */
#include "toolkit/core/NSDBUtil.h"

#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// Lets a test look at the connection and the last result code.
class ProbedDB : public NSUI::NSDBUtil {
public:
    // connection and resultCode are NSDBUtil members reachable from a subclass; this class adds no
    // state.
    sqlite3* handle() const { return connection; }
    int code() const { return resultCode; }
};

class NSDBUtilTest : public ::testing::Test {
protected:
    std::string path(const std::string& name = "test.db") const { return (dir / name).string(); }

    // Runs count(*) through getRecords, and -1 marks a query that did not produce exactly one row;
    // the table text goes in unquoted, so callers pass already quoted names where they need them.
    int count(ProbedDB& db, const std::string& table) {
        NSUI::NSDBDataModel model;
        EXPECT_TRUE(db.getRecords("select count(*) from " + table + ";", &model));
        return model.getRowCount() == 1 ? std::stoi(model.getValue(0, 0)) : -1;
    }

    bvtest::TempDir dir;
};

TEST_F(NSDBUtilTest, EveryOperationFailsWithoutConnection) {
    ProbedDB db;
    NSUI::NSDBDataModel model;
    // A stale row shows whether a failed getRecords still empties the model.
    model.addValue("stale");
    model.commitRow();

    EXPECT_FALSE(db.isTableExist("t"));
    EXPECT_FALSE(db.createTable("create table t(a);", "t"));
    EXPECT_FALSE(db.dropTable("t"));
    EXPECT_FALSE(db.executeSql("select 1;"));
    EXPECT_FALSE(db.beginTransaction());
    EXPECT_FALSE(db.commit());
    EXPECT_FALSE(db.rollback());
    EXPECT_FALSE(db.getRecords("select 1;", &model));
    EXPECT_EQ(model.getRowCount(), 0);
    // Code 0 is SQLITE_OK, so failing without a connection sets no result code.
    EXPECT_EQ(db.code(), 0);
}

TEST_F(NSDBUtilTest, OpenInMissingFolderFailsAndLeavesNoConnection) {
    ProbedDB db;
    // SQLite does not create missing folders, so the open fails with SQLITE_CANTOPEN, and the test
    // also checks that no folder appeared.
    EXPECT_FALSE(db.openDatabase(path("missing/sub/test.db").c_str()));
    EXPECT_EQ(db.code(), SQLITE_CANTOPEN);
    EXPECT_EQ(db.handle(), nullptr);
    EXPECT_FALSE(db.executeSql("create table t(a);"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(NSDBUtilTest, ReopeningSwitchesToTheNewFile) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path("a.db").c_str()));
    ASSERT_TRUE(db.createTable("create table only_a(x);", "only_a"));
    // The second open leaves a.db; only_a lives in a.db, so it is not found.
    ASSERT_TRUE(db.openDatabase(path("b.db").c_str()));
    EXPECT_FALSE(db.isTableExist("only_a"));
    EXPECT_TRUE(std::filesystem::exists(dir / "b.db"));
}

TEST_F(NSDBUtilTest, CreateReplacesTableAndDropIsIdempotent) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    EXPECT_FALSE(db.isTableExist("study"));
    // Dropping a table that does not exist still succeeds.
    EXPECT_TRUE(db.dropTable("study"));

    ASSERT_TRUE(db.createTable("create table study(uid text, n integer);", "study"));
    EXPECT_TRUE(db.isTableExist("study"));
    ASSERT_TRUE(db.executeSql("insert into study values('1.2.3', 4);"));
    EXPECT_EQ(count(db, "study"), 1);

    // The table is made anew, rows and all, even with a different layout.
    ASSERT_TRUE(db.createTable("create table study(uid text);", "study"));
    EXPECT_EQ(count(db, "study"), 0);

    EXPECT_TRUE(db.dropTable("study"));
    EXPECT_FALSE(db.isTableExist("study"));
    EXPECT_TRUE(db.dropTable("study"));
}

TEST_F(NSDBUtilTest, FailedStatementsKeepTheirResultCode) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    NSUI::NSDBDataModel model;

    // A misspelled keyword gives SQLITE_ERROR, and the code is kept after the call so callers can
    // read it.
    EXPECT_FALSE(db.executeSql("selec 1;"));
    EXPECT_EQ(db.code(), SQLITE_ERROR);
    EXPECT_FALSE(db.getRecords("select * from nowhere;", &model));
    EXPECT_EQ(db.code(), SQLITE_ERROR);
    EXPECT_FALSE(db.createTable("create tabel t(a);", "t"));
    EXPECT_FALSE(db.isTableExist("t"));
    // Commit and rollback fail when no transaction is open.
    EXPECT_FALSE(db.commit());
    EXPECT_FALSE(db.rollback());

    // A later success resets the kept code to SQLITE_OK.
    ASSERT_TRUE(db.executeSql("select 1;"));
    EXPECT_EQ(db.code(), SQLITE_OK);
}

TEST_F(NSDBUtilTest, RecordsHoldTextWithNoneForNull) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    ASSERT_TRUE(db.createTable("create table t(id integer, name text, size real);", "t"));
    ASSERT_TRUE(db.executeSql("insert into t values(1, 'CT', 2.5);"
                              "insert into t values(2, '', null);"
                              "insert into t values(3, null, -7);"));

    NSUI::NSDBDataModel model;
    ASSERT_TRUE(db.getRecords("select id, name, size from t order by id;", &model));
    // Every value comes back as text: NULL as None, an empty string as empty, and the integer -7
    // as -7.0 because the column's real affinity stores it as a real.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "CT", "2.5"}, {"2", "", "None"}, {"3", "None", "-7.0"}};
    ASSERT_EQ(model.getRowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(model.getColumnCount(row), 3);
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(model.getValue(row, column), expected[row][column]) << row << "," << column;
        }
    }

    // A second query starts from an empty model.
    ASSERT_TRUE(db.getRecords("select name from t where id > 10;", &model));
    EXPECT_EQ(model.getRowCount(), 0);
}

TEST_F(NSDBUtilTest, RowsReadBeforeAFailureStay) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    NSUI::NSDBDataModel model;
    // The second row overflows while it is computed.
    EXPECT_FALSE(db.getRecords(
        "select x, abs(x) from (select 1 as x union all select -9223372036854775808);", &model));
    // getRecords returns false yet keeps the row it read first, where x = 1 and abs(x) = 1.
    ASSERT_EQ(model.getRowCount(), 1);
    EXPECT_EQ(model.getValue(0, 1), "1");
}

TEST(NSDBDataModelTest, RowsAreBuiltValueByValue) {
    NSUI::NSDBDataModel model;
    model.addValue("a");
    // addIntValue stores the number as text, so -42 reads back as "-42".
    model.addIntValue(-42);
    model.commitRow();
    // Committing with nothing added makes an empty row.
    model.commitRow();
    // pending is added but not committed, so it does not count as a row yet.
    model.addValue("pending");

    ASSERT_EQ(model.getRowCount(), 2);
    EXPECT_EQ(model.getColumnCount(0), 2);
    EXPECT_EQ(model.getValue(0, 1), "-42");
    EXPECT_EQ(model.getColumnCount(1), 0);
    // Rows out of range, negative or past the end, report 0 columns instead of failing.
    EXPECT_EQ(model.getColumnCount(-1), 0);
    EXPECT_EQ(model.getColumnCount(model.getRowCount()), 0);
    // A row after an empty one starts where the empty one ended.
    model.addValue(std::string("moved"));
    model.commitRow();
    ASSERT_EQ(model.getColumnCount(2), 2);
    EXPECT_EQ(model.getValue(2, 0), "pending");
    EXPECT_EQ(model.getValue(2, 1), "moved");

    // clear removes rows and pending values alike, so the commit after it yields one empty row.
    model.clear();
    model.commitRow();
    ASSERT_EQ(model.getRowCount(), 1);
    EXPECT_EQ(model.getColumnCount(0), 0);
}

TEST_F(NSDBUtilTest, TransactionsCommitOrRollBack) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    ASSERT_TRUE(db.createTable("create table t(a);", "t"));

    ASSERT_TRUE(db.beginTransaction());
    ASSERT_TRUE(db.executeSql("insert into t values(1);"));
    ASSERT_TRUE(db.rollback());
    // The rolled-back insert leaves the count at 0.
    EXPECT_EQ(count(db, "t"), 0);

    ASSERT_TRUE(db.beginTransaction());
    ASSERT_TRUE(db.executeSql("insert into t values(1);"));
    ASSERT_TRUE(db.commit());

    // A second connection sees the row, which shows the commit reached the file.
    ProbedDB other;
    ASSERT_TRUE(other.openDatabase(path().c_str()));
    EXPECT_EQ(count(other, "t"), 1);
}

// Table names come from callers; whatever they hold must neither break the statements built
// from them nor reach another table.
class NSDBUtilNameTest : public NSDBUtilTest, public ::testing::WithParamInterface<std::string> {};

// Wraps a name in double quotes and doubles each inner quote, as SQL quotes identifiers: a"b
// becomes "a""b".
std::string identifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

TEST_P(NSDBUtilNameTest, OddNamesWorkAndTouchNothingElse) {
    const std::string name = GetParam();
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    ASSERT_TRUE(db.createTable("create table keep(a);", "keep"));
    ASSERT_TRUE(db.executeSql("insert into keep values(1);"));

    // createTable gets the raw name for its own statements, while the SQL text uses the quoted
    // form.
    ASSERT_TRUE(db.createTable("create table " + identifier(name) + "(a);", name));
    EXPECT_TRUE(db.isTableExist(name));
    ASSERT_TRUE(db.executeSql("insert into " + identifier(name) + " values(2);"));
    ASSERT_TRUE(db.createTable("create table " + identifier(name) + "(a);", name));
    // count is passed the quoted name because it puts the table text straight into its statement.
    EXPECT_EQ(count(db, identifier(name)), 0);

    EXPECT_TRUE(db.dropTable(name));
    EXPECT_FALSE(db.isTableExist(name));
    // keep survives with its one row, so no name reached another table.
    EXPECT_TRUE(db.isTableExist("keep"));
    EXPECT_EQ(count(db, "keep"), 1);
}

INSTANTIATE_TEST_SUITE_P(Names, NSDBUtilNameTest,
                         ::testing::Values("plain", "two words", "it's", "say \"hi\"",
                                           "keep'; drop table keep; --", "keep\"; drop table keep;",
                                           "select", "séries_影像", "a.b"));

TEST_F(NSDBUtilTest, NamesWithZeroByteAreRefused) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    ASSERT_TRUE(db.createTable("create table keep(a);", "keep"));
    // Six bytes, keep followed by a zero and x; the checks below show that none of the three calls
    // acts on keep or creates other.
    const std::string name("keep\0x", 6);
    EXPECT_FALSE(db.isTableExist(name));
    EXPECT_FALSE(db.dropTable(name));
    EXPECT_FALSE(db.createTable("create table other(a);", name));
    EXPECT_TRUE(db.isTableExist("keep"));
    EXPECT_FALSE(db.isTableExist("other"));
}

// Sets and clears the immutable attribute, which holds even against root.
bool setImmutable(const std::string& file, bool on) {
    // The flags ioctls read and write the inode's attribute bits; setting the immutable bit needs
    // the right capability and a file system that supports it, hence the false result.
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Only the immutable bit changes; the other attribute bits are written back as they were
        // read.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

TEST_F(NSDBUtilTest, ReadOnlyFileOpensForReadingOnly) {
    {
        ProbedDB db;
        ASSERT_TRUE(db.openDatabase(path().c_str()));
        ASSERT_TRUE(db.createTable("create table t(a);", "t"));
        ASSERT_TRUE(db.executeSql("insert into t values(7);"));
    }
    // The writing connection closed at the end of the block above, before the file is made
    // read-only.
    std::filesystem::permissions(path(), std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    // A user who can still write despite mode 0444, such as root, gets the immutable attribute
    // instead; only when that also fails does the test skip.
    const bool immutable = access(path().c_str(), W_OK) == 0 && setImmutable(path(), true);
    // Restore clears the attribute on every exit, skips and failed assertions included, so TempDir
    // can delete the file.
    struct Restore {
        std::string file;
        bool immutable;
        ~Restore() {
            if (immutable) {
                setImmutable(file, false);
            }
        }
    } restore{path(), immutable};
    if (access(path().c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user can write any file";
    }

    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    EXPECT_EQ(count(db, "t"), 1);
    // The open succeeds for reading, and writes fail with SQLITE_READONLY.
    EXPECT_FALSE(db.executeSql("insert into t values(8);"));
    EXPECT_EQ(db.code(), SQLITE_READONLY);
    // createTable fails without dropping t, so its row is still there.
    EXPECT_FALSE(db.createTable("create table t(b);", "t"));
    EXPECT_TRUE(db.isTableExist("t"));
    EXPECT_EQ(count(db, "t"), 1);
}

// Holds the write lock of a database from its own connection on its own thread until told to
// let go.
class WriteLockHolder {
public:
    // worker is declared last, so the mutex, condition and state it uses exist before the thread
    // starts; the constructor waits until the worker has taken the lock or given up, so holding()
    // is settled when construction returns.
    explicit WriteLockHolder(const std::string& file) : worker([this, file] { run(file); }) {
        std::unique_lock<std::mutex> lock(mutex);
        bvtest::waitOn(
            changed, lock, [this] { return state != State::Starting; }, "the holder to start");
    }
    ~WriteLockHolder() {
        release();
        // release has already waited for Released, so join waits only for the thread's exit, and
        // the WaitLimit bounds it anyway.
        const bvtest::WaitLimit limit("the write lock holder's end");
        worker.join();
    }

    bool holding() {
        std::lock_guard<std::mutex> lock(mutex);
        return state == State::Holding;
    }

    // Returns once the lock is gone.
    void release() {
        std::unique_lock<std::mutex> lock(mutex);
        // Setting releaseWanted and notifying wakes run; a second call, such as the destructor's
        // after a BusyProbe release, finds Released at once and returns.
        releaseWanted = true;
        changed.notify_all();
        bvtest::waitOn(
            changed, lock, [this] { return state == State::Released; }, "the hold to be released");
    }

private:
    enum class State { Starting, Holding, Released };

    void run(const std::string& file) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // begin immediate takes the write lock at once; a result other than 0 (SQLITE_OK) leaves
        // the state Released with nothing held.
        const bool locked = sqlite3_exec(db, "begin immediate;", nullptr, nullptr, nullptr) == 0;
        std::unique_lock<std::mutex> lock(mutex);
        state = locked ? State::Holding : State::Released;
        changed.notify_all();
        bvtest::waitOn(
            changed, lock, [this] { return releaseWanted; }, "a release to be wanted");
        if (locked) {
            // Commit ends the empty transaction and frees the lock before the connection closes.
            sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
        // state is set while the lock taken for waitOn is still held, so release sees it under the
        // mutex.
        state = State::Released;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Starting;
    bool releaseWanted = false;
    std::thread worker;
};

// Counts the attempts that found the database locked; can free the lock at a chosen attempt.
struct BusyProbe {
    int failedAttempts = 0;
    int releaseAt = 0;
    WriteLockHolder* holder = nullptr;

    // This is the SQLite busy handler; returning 0 makes SQLite stop waiting and report
    // SQLITE_BUSY. With releaseAt 3, the third call frees the holder first, and with releaseAt 0
    // it never does, since the count starts at 1.
    static int onBusy(void* argument, int) {
        auto* probe = static_cast<BusyProbe*>(argument);
        if (++probe->failedAttempts == probe->releaseAt) {
            probe->holder->release();
        }
        return 0;
    }
};

class NSDBUtilLockTest : public NSDBUtilTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.openDatabase(path().c_str()));
        ASSERT_TRUE(db.createTable("create table t(a);", "t"));
        // The handler sees every lock wait on this connection, so the tests can count NSDBUtil's
        // own retries.
        sqlite3_busy_handler(db.handle(), BusyProbe::onBusy, &probe);
    }

    ProbedDB db;
    BusyProbe probe;
};

TEST_F(NSDBUtilLockTest, BeginWaitsForAnotherConnectionsWriteLock) {
    WriteLockHolder holder(path());
    ASSERT_TRUE(holder.holding());
    probe.holder = &holder;
    probe.releaseAt = 3;

    ASSERT_TRUE(db.beginTransaction());
    // Three failed attempts, the third of which frees the lock, and the next retry succeeds.
    EXPECT_EQ(probe.failedAttempts, 3);
    ASSERT_TRUE(db.executeSql("insert into t values(1);"));
    ASSERT_TRUE(db.commit());
    EXPECT_EQ(count(db, "t"), 1);
}

TEST_F(NSDBUtilLockTest, BeginGivesUpAfterFiftyRetries) {
    WriteLockHolder holder(path());
    ASSERT_TRUE(holder.holding());

    EXPECT_FALSE(db.beginTransaction());
    // 51 is the first attempt plus fifty retries, each answered by a handler call that returns 0.
    EXPECT_EQ(probe.failedAttempts, 51);
    EXPECT_EQ(db.code(), SQLITE_BUSY);

    holder.release();
    probe.failedAttempts = 0;
    // With the lock freed, begin succeeds on its first try, so the handler is never called.
    ASSERT_TRUE(db.beginTransaction());
    EXPECT_EQ(probe.failedAttempts, 0);
    EXPECT_TRUE(db.rollback());
}

}  // namespace

TEST_F(NSDBUtilTest, BoundValuesTravelOutsideTheStatementText) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    ASSERT_TRUE(db.createTable("create table t(id integer, name text, size real);", "t"));
    // Texts that would end a quoted literal or comment out the rest stay plain values.
    const std::vector<std::string> names = {"O'Brien", "a\"b", "x'); drop table t; --", "",
                                            std::string("nul\0byte", 8)};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Values are bound, so quotes and the zero byte stay inside the value; 0.5 * i gives a
        // size of 0, 0.5, 1.0 and so on.
        ASSERT_TRUE(db.executeSql("insert into t values(?, ?, ?)",
                                  {static_cast<int>(i), names[i], 0.5 * static_cast<int>(i)}))
            << i;
    }
    ASSERT_TRUE(db.executeSql("insert into t values(?, ?, ?)",
                              {9223372036854775807LL, NSUI::NSDBValue::null(), -7}));

    // The bound form reads texts whole, a zero byte included.
    NSUI::NSDBDataModel model;
    // An empty value list runs the statement with nothing bound.
    ASSERT_TRUE(db.getRecords("select id, name, size from t order by id", {}, &model));
    ASSERT_EQ(model.getRowCount(), 6);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(model.getValue(row, 1), names[row]) << row;
    }
    // Values read back as the text form of the exec-based reads: NULL is "None", reals keep ".0".
    EXPECT_EQ(model.getValue(2, 2), "1.0");
    EXPECT_EQ(model.getValue(5, 0), "9223372036854775807");
    EXPECT_EQ(model.getValue(5, 1), "None");
    EXPECT_EQ(model.getValue(5, 2), "-7.0");

    ASSERT_TRUE(db.getRecords("select id from t where name=? and id>=?", {"O'Brien", 0}, &model));
    ASSERT_EQ(model.getRowCount(), 1);
    EXPECT_EQ(model.getValue(0, 0), "0");
    // The always-true text is only compared as a string, so no row matches.
    ASSERT_TRUE(db.getRecords("select id from t where name=?", {"x' or '1'='1"}, &model));
    EXPECT_EQ(model.getRowCount(), 0);
}

TEST_F(NSDBUtilTest, BoundFormsFailCleanly) {
    ProbedDB closed;
    NSUI::NSDBDataModel model;
    model.addValue("stale");
    model.commitRow();
    // Without a connection the bound forms fail and still empty the model, and prepare gives an
    // invalid statement.
    EXPECT_FALSE(closed.executeSql("select ?", {1}));
    EXPECT_FALSE(closed.getRecords("select ?", {1}, &model));
    EXPECT_EQ(model.getRowCount(), 0);
    EXPECT_FALSE(closed.prepare("select 1").valid());

    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    ASSERT_TRUE(db.executeSql("create table t(a text not null)"));
    // A statement that does not compile, one value too many, and a failing step each report
    // false with SQLite's code kept.
    EXPECT_FALSE(db.executeSql("selec ?", {1}));
    EXPECT_EQ(db.code(), SQLITE_ERROR);
    // Two values for one placeholder: binding the second fails with SQLITE_RANGE.
    EXPECT_FALSE(db.executeSql("insert into t values(?)", {"a", "b"}));
    EXPECT_EQ(db.code(), SQLITE_RANGE);
    // NULL into a not-null column fails at the step with SQLITE_CONSTRAINT.
    EXPECT_FALSE(db.executeSql("insert into t values(?)", {NSUI::NSDBValue::null()}));
    EXPECT_EQ(db.code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(count(db, "t"), 0);
    ASSERT_TRUE(db.executeSql("insert into t values(?)", {"kept"}));
    EXPECT_EQ(db.code(), SQLITE_OK);
}

TEST_F(NSDBUtilTest, PreparedStatementRunsAgainWithNewBindings) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    ASSERT_TRUE(db.executeSql("create table t(a integer, b text)"));
    {
        NSUI::NSDBStatement insert = db.prepare("insert into t values(?, ?)");
        ASSERT_TRUE(insert.valid());
        for (int i = 0; i < 3; ++i) {
            // bind takes all values in order, and reset lets the same compiled statement run again
            // with the next row.
            ASSERT_TRUE(insert.bind({i, "row" + std::to_string(i)}));
            EXPECT_EQ(insert.step(), NSUI::NSDBStatement::kDone);
            insert.reset();
        }
    }
    NSUI::NSDBStatement select = db.prepare("select a, b from t where a >= ? order by a");
    ASSERT_TRUE(select.bind(1, 1));
    std::vector<std::string> seen;
    while (select.step() == NSUI::NSDBStatement::kRow) {
        ASSERT_EQ(select.columnCount(), 2);
        seen.push_back(select.columnText(0) + ":" + select.columnText(1));
    }
    // Only rows 1 and 2 pass a >= 1, in order of a.
    EXPECT_EQ(seen, (std::vector<std::string>{"1:row1", "2:row2"}));
    // A moved statement leaves nothing behind to finalise twice.
    NSUI::NSDBStatement moved = std::move(select);
    EXPECT_FALSE(select.valid());
    EXPECT_TRUE(moved.valid());
}

namespace {

std::vector<std::string> firstRow(ProbedDB& db, const std::string& sql,
                                  const NSUI::NSDBValues& values) {
    NSUI::NSDBDataModel model;
    EXPECT_TRUE(db.getRecords(sql, values, &model)) << sql;
    std::vector<std::string> row;
    // Collects row 0 only; an empty result gives an empty vector, and a failed query is flagged by
    // EXPECT_TRUE together with its SQL text.
    for (int c = 0; model.getRowCount() > 0 && c < model.getColumnCount(0); ++c) {
        row.push_back(model.getValue(0, c));
    }
    return row;
}

}  // namespace

// The bound forms keep their statements prepared between calls: each call still sees only its
// own values, the schema and the file as they are now, and any number of distinct texts.
TEST_F(NSDBUtilTest, KeptStatementsAnswerEachCallAsAFreshOneWould) {
    ProbedDB db;
    ASSERT_TRUE(db.openDatabase(path().c_str()));
    // The same text runs twice; the second call binds nothing, and SQLite reads an unbound
    // placeholder as NULL, shown as None.
    EXPECT_EQ(firstRow(db, "select ?, ?", {1, "a"}), (std::vector<std::string>{"1", "a"}));
    // Values of the last call are not bound again.
    EXPECT_EQ(firstRow(db, "select ?, ?", {}), (std::vector<std::string>{"None", "None"}));

    ASSERT_TRUE(db.executeSql("create table t(a integer, b text)"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(db.executeSql("insert into t values(?, ?)", {i, "row" + std::to_string(i)}));
    }
    EXPECT_EQ(count(db, "t"), 3);
    EXPECT_EQ(firstRow(db, "select * from t where a=?", {2}),
              (std::vector<std::string>{"2", "row2"}));

    // A table made again with other columns.
    ASSERT_TRUE(db.executeSql("drop table t"));
    ASSERT_TRUE(db.executeSql("create table t(a integer, b text, c text)"));
    ASSERT_TRUE(db.executeSql("insert into t values(?, ?, ?)", {2, "new", "c"}));
    // select * now yields three columns, so a statement kept from before the change must not
    // answer with the old two.
    EXPECT_EQ(firstRow(db, "select * from t where a=?", {2}),
              (std::vector<std::string>{"2", "new", "c"}));

    // Another file under the same connection object: its rows, not the first file's.
    ProbedDB other;
    ASSERT_TRUE(other.openDatabase(path("other.db").c_str()));
    ASSERT_TRUE(other.executeSql("create table t(a integer, b text)"));
    ASSERT_TRUE(other.executeSql("insert into t values(2, 'other')"));
    other.closeDatabase();
    // db switches files, so its kept statements must now read other.db.
    ASSERT_TRUE(db.openDatabase(path("other.db").c_str()));
    EXPECT_EQ(firstRow(db, "select * from t where a=?", {2}),
              (std::vector<std::string>{"2", "other"}));

    for (int i = 0; i < 100; ++i) {
        // A hundred distinct texts, from select ? + 0 to select ? + 99, each answered correctly:
        // with 1 bound, i = 5 gives 6.
        EXPECT_EQ(firstRow(db, "select ? + " + std::to_string(i), {1}),
                  std::vector<std::string>{std::to_string(i + 1)});
    }
    // A connection closed with statements kept closes: the file is free for a writer at once.
    db.closeDatabase();
    ProbedDB writer;
    // Once db has closed, writer takes the write lock and commits with no statement of db's still
    // holding the file.
    ASSERT_TRUE(writer.openDatabase(path("other.db").c_str()));
    ASSERT_TRUE(writer.beginTransaction());
    ASSERT_TRUE(writer.executeSql("insert into t values(3, 'later')"));
    EXPECT_TRUE(writer.commit());
}
