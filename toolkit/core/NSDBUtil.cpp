/*
 * Wraps one SQLite connection for two kinds of work: plain SQL text run through sqlite3_exec, and
 * bound-value statements that are stepped row by row. Query results land in NSDBDataModel, a flat
 * list of text values with the end offset of each row. The bound-value calls go through
 * keptStatement, which caches prepared handles per SQL text in the connection's map. An
 * NSDBStatement wrapping a cached handle only resets it when closed, while one made by prepare
 * owns its handle and finalises it. Failures pass through keepFailure or exec, which set
 * resultCode and errorMessage, and then through report, which writes both to the debug log.
 */
#include "toolkit/core/NSDBUtil.h"

#include "engine/base/Utils.h"
#include "toolkit/core/DebugLog.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace NSUI {

namespace {

// Together with the loop in beginTransaction this allows one first attempt plus up to 50 retries:
// at most 51 attempts, with about 2.5 s of pauses between them.
constexpr int kBeginRetries = 50;
// Statements a connection keeps prepared; past this many distinct texts they are all dropped,
// so that SQL built with values inside it cannot grow the store without end.
constexpr std::size_t kKeptStatementLimit = 64;
constexpr std::chrono::milliseconds kBeginRetryPause(50);

// SQLite accepts a threading mode only before it initialises itself, which the first open
// does; later calls would be misuse.
void configureThreadingOnce() {
    // call_once makes any second caller, including one racing with the first open, skip the
    // configuration.
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MULTITHREAD); });
}

// Table names are caller data: they travel inside SQL only as quoted text or identifiers.
std::string quoted(const std::string& text, char quote) {
    // Each quote character inside the text is doubled, which is the SQL escape for it. With quote
    // ' the name a'b becomes 'a''b'.
    std::string result(1, quote);
    for (char c : text) {
        result += c;
        if (c == quote) {
            result += quote;
        }
    }
    result += quote;
    return result;
}

// SQL text ends at the first zero byte, so a name holding one cannot be expressed.
bool isUsableName(const std::string& name) {
    return name.find('\0') == std::string::npos;
}

// Reaches collectRow through sqlite3_exec's void pointer. The failed flag records that a row could
// not be stored, so getRecords can tell this case apart from an SQL error.
struct RecordsContext {
    NSDBDataModel* model;
    bool failed;
};

int collectRow(void* argument, int columns, char** values, char**) {
    auto* context = static_cast<RecordsContext*>(argument);
    // An exception must not unwind through SQLite's C frames: stop the query instead.
    try {
        for (int i = 0; i < columns; ++i) {
            // SQLite hands a NULL column over as a null pointer; it is stored as the text "None".
            context->model->addValue(values[i] != nullptr ? values[i] : "None");
        }
        context->model->commitRow();
    } catch (...) {
        context->failed = true;
        // A nonzero return makes sqlite3_exec stop and return SQLITE_ABORT.
        return 1;
    }
    return 0;
}

int readExists(void* argument, int columns, char** values, char**) {
    *static_cast<bool*>(argument) = columns > 0 && values[0] != nullptr && values[0][0] != '0';
    return 0;
}

}  // namespace

void NSDBDataModel::clear() {
    values.clear();
    rowEnds.clear();
}

void NSDBDataModel::reserve(std::size_t rowCount, std::size_t columnCount) {
    // Sizes are added to the current ones. Reserving 10 rows of 3 columns on a model that holds 6
    // values asks for room for 36.
    values.reserve(values.size() + rowCount * columnCount);
    rowEnds.reserve(rowEnds.size() + rowCount);
}

void NSDBDataModel::addValue(const std::string& value) {
    values.push_back(value);
}

void NSDBDataModel::addValue(std::string&& value) {
    values.push_back(std::move(value));
}

void NSDBDataModel::addIntValue(int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%i", value);
    values.emplace_back(text);
}

void NSDBDataModel::commitRow() {
    // Marks where the row ends. The values added since the previous commit form the row, so
    // committing with none added makes an empty row.
    rowEnds.push_back(values.size());
}

int NSDBDataModel::getRowCount() const {
    return static_cast<int>(rowEnds.size());
}

int NSDBDataModel::getColumnCount(int row) const {
    if (row < 0 || row >= getRowCount()) {
        return 0;
    }
    // A row spans from the previous row's end to its own. With rowEnds 3 and 5, row 1 has 5 - 3 =
    // 2 columns.
    return static_cast<int>(rowEnds[row] - rowStart(row));
}

std::string NSDBDataModel::getValue(int row, int column) const {
    return values[rowStart(row) + column];
}

int NSDBValue::bindTo(sqlite3_stmt* statement, int index) const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) {
        return sqlite3_bind_int64(statement, index, *number);
    }
    if (const auto* real = std::get_if<double>(&value_)) {
        return sqlite3_bind_double(statement, index, *real);
    }
    if (const auto* text = std::get_if<std::string>(&value_)) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on this
        // value staying alive. The explicit size keeps any embedded zero bytes.
        return sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    return sqlite3_bind_null(statement, index);
}

NSDBStatement::~NSDBStatement() {
    close();
}

NSDBStatement::NSDBStatement(NSDBStatement&& other) noexcept
    : owner_(other.owner_), statement_(other.statement_), kept_(other.kept_) {
    // Nulling the source's statement turns its destructor and close into no-ops, so the handle is
    // given back only once.
    other.owner_ = nullptr;
    other.statement_ = nullptr;
}

NSDBStatement& NSDBStatement::operator=(NSDBStatement&& other) noexcept {
    if (this != &other) {
        close();
        owner_ = other.owner_;
        statement_ = other.statement_;
        kept_ = other.kept_;
        other.owner_ = nullptr;
        other.statement_ = nullptr;
    }
    return *this;
}

void NSDBStatement::close() {
    if (statement_ == nullptr) {
        return;
    }
    // A kept handle is still owned by the connection's map, so it is only reset. Finalising it
    // would leave the map holding a freed statement.
    if (kept_) {
        // Reset, so that it holds no read lock on the database while it waits for reuse.
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    } else {
        // A handle from prepare belongs to this wrapper alone, so it is finalised.
        sqlite3_finalize(statement_);
    }
    statement_ = nullptr;
}

bool NSDBStatement::bind(const NSDBValues& values) {
    // Parameter indices are 1-based, so values[0] goes to the first "?". The loop stops at the
    // first failed bind and leaves the earlier bindings in place.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!bind(static_cast<int>(i) + 1, values[i])) {
            return false;
        }
    }
    return true;
}

bool NSDBStatement::bind(int index, const NSDBValue& value) {
    // A wrapper from a failed prepare has no owner_ either, so this check also guards the owner_
    // calls below.
    if (statement_ == nullptr) {
        return false;
    }
    const int code = value.bindTo(statement_, index);
    if (code != SQLITE_OK) {
        // The code is stored first, so that report prints it together with SQLite's message.
        owner_->keepFailure(code);
        owner_->report("bind failure，error code:%d ，resonse:%s\n");
        return false;
    }
    return true;
}

NSDBStatement::Step NSDBStatement::step() {
    if (statement_ == nullptr) {
        return kFailed;
    }
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) {
        return kRow;
    }
    if (code == SQLITE_DONE) {
        owner_->resultCode = SQLITE_OK;
        owner_->errorMessage.clear();
        return kDone;
    }
    // Any other code, such as SQLITE_BUSY or a constraint failure, is stored with its message.
    // Callers such as executeSql then report it.
    owner_->keepFailure(code);
    return kFailed;
}

int NSDBStatement::columnCount() const {
    return statement_ == nullptr ? 0 : sqlite3_column_count(statement_);
}

std::string NSDBStatement::columnText(int column) const {
    return std::string(columnView(column));
}

std::string_view NSDBStatement::columnView(int column) const {
    const unsigned char* text =
        statement_ == nullptr ? nullptr : sqlite3_column_text(statement_, column);
    if (text == nullptr) {
        return "None";
    }
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

bool NSDBStatement::columnInteger(int column, long long& value) const {
    // Only a column stored as an integer qualifies. A real or numeric text is not converted; the
    // call returns false and leaves value untouched.
    if (statement_ == nullptr || sqlite3_column_type(statement_, column) != SQLITE_INTEGER) {
        return false;
    }
    value = sqlite3_column_int64(statement_, column);
    return true;
}

bool NSDBStatement::isNull(int column) const {
    return statement_ == nullptr || sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

void NSDBStatement::reset() {
    if (statement_ != nullptr) {
        sqlite3_reset(statement_);
    }
}

NSDBUtil::~NSDBUtil() {
    closeConnection();
}

void NSDBUtil::closeDatabase() {
    closeConnection();
}

void NSDBUtil::closeConnection() {
    // Kept statements are finalised first, because sqlite3_close refuses to close a connection
    // that still has unfinalised statements.
    finalizeKeptStatements();
    if (connection != nullptr) {
        sqlite3_close(connection);
        connection = nullptr;
    }
}

void NSDBUtil::finalizeKeptStatements() {
    for (const auto& kept : keptStatements) {
        sqlite3_finalize(kept.second);
    }
    keptStatements.clear();
}

bool NSDBUtil::openDatabase(const char* path) {
    // Any earlier connection and its kept statements are closed first, even when the new open then
    // fails.
    closeConnection();
    if (path == nullptr) {
        // A null path sets the code but leaves errorMessage as it was.
        resultCode = SQLITE_CANTOPEN;
        return false;
    }
    configureThreadingOnce();
    resultCode =
        sqlite3_open_v2(path, &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (resultCode == SQLITE_OK) {
        return true;
    }
    errorMessage = sqlite3_errmsg(connection);
    report("open db failure !error code:%d ，resonse:%s\n");
    // A failed open still hands back a handle; keeping it would let later calls run on it.
    sqlite3_close(connection);
    connection = nullptr;
    return false;
}

bool NSDBUtil::isTableExist(const std::string& name) {
    if (connection == nullptr || !isUsableName(name)) {
        return false;
    }
    lastSql =
        "select count(*) from sqlite_master where type='table' and name =" + quoted(name, '\'') +
        ";";
    bool exists = false;
    // The exec result is not checked. A failing query leaves exists false, so an error reads as
    // "no such table".
    exec(lastSql, readExists, &exists);
    return exists;
}

bool NSDBUtil::createTable(const std::string& sql, const std::string& name) {
    if (connection == nullptr) {
        return false;
    }
    // An existing table of that name is dropped first. If the drop fails, nothing is created.
    if (!dropTable(name)) {
        return false;
    }
    if (exec(sql, nullptr, nullptr) != SQLITE_OK) {
        report("create table failure，error code:%d ，resonse:%s\n");
        return false;
    }
    return true;
}

bool NSDBUtil::dropTable(const std::string& name) {
    if (connection == nullptr || !isUsableName(name)) {
        return false;
    }
    // A missing table counts as dropped, so createTable also works on a fresh database.
    if (!isTableExist(name)) {
        return true;
    }
    // Double quotes make the name an identifier, so a name with spaces, or one that matches a
    // keyword, still names the table.
    if (exec("drop table " + quoted(name, '"') + ";", nullptr, nullptr) != SQLITE_OK) {
        report("delete table failure，error code:%d ，resonse:%s\n");
        return false;
    }
    return true;
}

bool NSDBUtil::executeSql(const std::string& sql) {
    if (connection == nullptr) {
        return false;
    }
    if (exec(sql, nullptr, nullptr) != SQLITE_OK) {
        report("execute sql failure，error code:%d ，resonse:%s\n");
        return false;
    }
    return true;
}

bool NSDBUtil::beginTransaction() {
    if (connection == nullptr) {
        return false;
    }
    for (int retries = 0;; ++retries) {
        // IMMEDIATE takes the write lock at once, so a busy database fails here rather than at a
        // later write. Each failed attempt is also reported by executeSql.
        if (executeSql("begin IMMEDIATE;")) {
            return true;
        }
        if (retries == kBeginRetries) {
            return false;
        }
        cocos2d::log(" try to begin");
        std::this_thread::sleep_for(kBeginRetryPause);
    }
}

bool NSDBUtil::rollback() {
    if (connection == nullptr) {
        return false;
    }
    return executeSql("rollback;");
}

bool NSDBUtil::commit() {
    if (connection == nullptr) {
        return false;
    }
    return executeSql("commit;");
}

bool NSDBUtil::inTransaction() const {
    return connection != nullptr && sqlite3_get_autocommit(connection) == 0;
}

long long NSDBUtil::lastInsertId() const {
    return connection == nullptr ? 0 : sqlite3_last_insert_rowid(connection);
}

bool NSDBUtil::getRecords(const std::string& sql, NSDBDataModel* model) {
    // The model is cleared even when there is no connection, so a failed call never leaves an
    // earlier result in it.
    if (model != nullptr) {
        model->clear();
    }
    if (connection == nullptr || model == nullptr) {
        return false;
    }
    RecordsContext context{model, false};
    const int code = exec(sql, collectRow, &context);
    // This is checked before the code. A failed row store aborts exec with a nonzero code; the
    // model is then cleared and nothing is reported.
    if (context.failed) {
        model->clear();
        return false;
    }
    if (code != SQLITE_OK) {
        report("get record failure，error code:%d ，resonse:%s\n");
        return false;
    }
    return true;
}

NSDBStatement NSDBUtil::prepare(const std::string& sql) {
    if (connection == nullptr) {
        return NSDBStatement();
    }
    sqlite3_stmt* statement = nullptr;
    // The length includes the terminator. Only the first statement in sql is compiled, and any
    // text after it is ignored.
    const int code = sqlite3_prepare_v2(connection, sql.c_str(), static_cast<int>(sql.size() + 1),
                                        &statement, nullptr);
    if (code != SQLITE_OK || statement == nullptr) {
        // Text that holds no statement, such as only whitespace or a comment, yields SQLITE_OK
        // with a null handle. It is stored as SQLITE_MISUSE so callers see a failure.
        sqlite3_finalize(statement);
        keepFailure(code == SQLITE_OK ? SQLITE_MISUSE : code);
        report("prepare failure，error code:%d ，resonse:%s\n");
        return NSDBStatement();
    }
    return NSDBStatement(this, statement);
}

NSDBStatement NSDBUtil::keptStatement(const std::string& sql) {
    if (connection == nullptr) {
        return NSDBStatement();
    }
    const auto found = keptStatements.find(sql);
    if (found != keptStatements.end()) {
        // Every use of the same SQL gets the same handle; the wrapper is marked kept, so closing
        // it only resets it.
        return NSDBStatement(this, found->second, true);
    }
    NSDBStatement fresh = prepare(sql);
    if (!fresh.valid()) {
        return fresh;
    }
    // Reaching 64 drops every kept statement before the new one joins. The 65th distinct text
    // therefore leaves a map that holds just that one.
    if (keptStatements.size() >= kKeptStatementLimit) {
        finalizeKeptStatements();
    }
    keptStatements.emplace(sql, fresh.statement_);
    // The map now owns the handle, and marking the wrapper kept stops its close from finalising
    // it.
    fresh.kept_ = true;
    return fresh;
}

bool NSDBUtil::executeSql(const std::string& sql, const NSDBValues& values) {
    NSDBStatement statement = keptStatement(sql);
    if (!statement.valid() || !statement.bind(values)) {
        return false;
    }
    NSDBStatement::Step step = statement.step();
    // Any result rows are stepped through and discarded, so the statement runs to completion.
    while (step == NSDBStatement::kRow) {
        step = statement.step();
    }
    if (step == NSDBStatement::kFailed) {
        report("execute sql failure，error code:%d ，resonse:%s\n");
        return false;
    }
    return true;
}

bool NSDBUtil::getRecords(const std::string& sql, const NSDBValues& values, NSDBDataModel* model) {
    if (model != nullptr) {
        model->clear();
    }
    if (connection == nullptr || model == nullptr) {
        return false;
    }
    NSDBStatement statement = keptStatement(sql);
    if (!statement.valid() || !statement.bind(values)) {
        return false;
    }
    NSDBStatement::Step step = statement.step();
    while (step == NSDBStatement::kRow) {
        for (int i = 0; i < statement.columnCount(); ++i) {
            model->addValue(statement.columnText(i));
        }
        model->commitRow();
        step = statement.step();
    }
    // Rows read before a failed step stay in the model.
    if (step == NSDBStatement::kFailed) {
        report("get record failure，error code:%d ，resonse:%s\n");
        return false;
    }
    return true;
}

void NSDBUtil::keepFailure(int code) {
    resultCode = code;
    // With no connection the message is emptied, since there is no handle to ask for one.
    errorMessage = connection != nullptr ? sqlite3_errmsg(connection) : "";
}

int NSDBUtil::exec(const std::string& sql, RowCallback callback, void* argument) {
    char* error = nullptr;
    resultCode = sqlite3_exec(connection, sql.c_str(), callback, argument, &error);
    // Error text from sqlite3_exec is copied and then freed with sqlite3_free, because SQLite
    // allocated it. Without such text, a failing code takes the connection's message, and success
    // clears the old message.
    if (error != nullptr) {
        errorMessage = error;
        sqlite3_free(error);
    } else if (resultCode != SQLITE_OK) {
        errorMessage = sqlite3_errmsg(connection);
    } else {
        errorMessage.clear();
    }
    return resultCode;
}

void NSDBUtil::report(const char* format) {
    char text[1024];
    // The format takes the code first, then the message. Text beyond 1023 bytes is cut off.
    std::snprintf(text, sizeof(text), format, resultCode, errorMessage.c_str());
    debugLog(text);
}

}  // namespace NSUI
