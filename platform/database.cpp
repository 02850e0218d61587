/*
 * Wraps one keyed SQLite connection. open and create check the path, then openWith opens the file,
 * applies the key and proves it with a first read. select compiles one statement, binds every
 * parameter as text and gathers column names and rows as strings. execute, insert and the
 * transaction calls build on it, and Prepared keeps a compiled statement for repeated runs. Each
 * call clears the stored error first, and each failure records code, message and system errno
 * before returning false, nullopt or nullptr.
 */
#include "platform/database.h"

#include <QFileInfo>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace tarnwick {

// Returns the first column whose name matches, ignoring case, or -1 when none does.
int RecordSet::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString RecordSet::value(int row, const QString &column) const
{
    return value(row, columnIndex(column));
}

// An out-of-range row or column gives an empty string, so asking for a column name that does not
// exist also gives an empty string.
QString RecordSet::value(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= rows[size_t(row)].size())
        return {};
    return rows[size_t(row)][column];
}

Database::~Database()
{
    close();
}

void Database::setError(int code, const QString &message, int systemError)
{
    m_errorCode = code;
    m_errorMessage = message;
    // SQLite records the errno only with these codes; otherwise it may be an
    // earlier failure's.
    const int primary = code & 0xff;
    m_systemError = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ? systemError : 0;
}

// Copies the connection's last error, masked to its primary code, and returns false so that
// callers can write return fail(). Without a connection, the stored error is left unchanged.
bool Database::fail()
{
    if (m_db)
        setError(sqlite3_extended_errcode(m_db) & 0xff, QString::fromUtf8(sqlite3_errmsg(m_db)),
                 sqlite3_system_errno(m_db));
    return false;
}

// Any earlier connection is closed first, and the error is cleared.
bool Database::openWith(const QString &path, const QByteArray &key, int flags)
{
    close();
    setError(0, {});
    const QByteArray file = path.toUtf8();
    // sqlite3_open_v2 can hand back a handle even when it fails. The message then comes from that
    // handle, otherwise from the code alone, and close() releases the handle.
    int rc = sqlite3_open_v2(file.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        setError(rc, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc)),
                 m_db ? sqlite3_system_errno(m_db) : 0);
        close();
        return false;
    }
    // The key is applied before anything reads the file.
    rc = sqlite3_key(m_db, key.constData(), int(key.size()));
    if (rc != SQLITE_OK) {
        fail();
        close();
        return false;
    }
    // A wrong key or a file that is no database shows only on the first read.
    rc = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        fail();
        close();
        return false;
    }
    // Every page read is decrypted: a cache that holds a large IPs table keeps
    // whole-table reads linear.
    sqlite3_exec(m_db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    return true;
}

// A missing path or a directory fails here with SQLITE_CANTOPEN, before SQLite is asked.
bool Database::open(const QString &path, const QByteArray &key)
{
    if (!QFileInfo(path).isFile()) {
        close();
        setError(SQLITE_CANTOPEN, QStringLiteral("unable to open database file"));
        return false;
    }
    return openWith(path, key, SQLITE_OPEN_READWRITE);
}

// An existing path is refused, so create never applies a key to a file that is already there.
bool Database::create(const QString &path, const QByteArray &key)
{
    if (QFileInfo::exists(path)) {
        close();
        setError(SQLITE_CANTOPEN, QStringLiteral("database file already exists"));
        return false;
    }
    return openWith(path, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// sqlite3_close_v2 postpones the real close until every outstanding statement, such as a Prepared
// still alive, is finalized.
void Database::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

namespace {
// Finalizes the statement on every return path; finalizing a null statement does nothing.
struct Statement
{
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};
}

// Runs the statement through select and keeps only whether it succeeded.
bool Database::execute(const QString &sql, const QStringList &params)
{
    return select(sql, params).has_value();
}

std::optional<RecordSet> Database::select(const QString &sql, const QStringList &params)
{
    if (!m_db) {
        setError(SQLITE_MISUSE, QStringLiteral("database is not open"));
        return std::nullopt;
    }
    setError(0, {});
    Statement s;
    const QByteArray text = sql.toUtf8();
    // Only the first statement in sql is compiled; any text after it is ignored.
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &s.stmt, nullptr) != SQLITE_OK) {
        fail();
        return std::nullopt;
    }
    // SQL that is blank or holds only comments compiles to no statement and returns a record set
    // with no columns and no rows.
    if (!s.stmt) {  // blank statement
        return RecordSet{};
    }
    // The parameter count must match exactly: two ? marks with one value fail with SQLITE_RANGE.
    if (sqlite3_bind_parameter_count(s.stmt) != params.size()) {
        setError(SQLITE_RANGE, QStringLiteral("wrong number of bound values"));
        return std::nullopt;
    }
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray value = params[i].toUtf8();
        // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, because
        // value is destroyed at the end of each iteration.
        if (sqlite3_bind_text(s.stmt, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
            fail();
            return std::nullopt;
        }
    }
    RecordSet result;
    const int columns = sqlite3_column_count(s.stmt);
    for (int c = 0; c < columns; ++c)
        result.columns << QString::fromUtf8(sqlite3_column_name(s.stmt, c));
    // A value equal to the one above it in its column shares that text:
    // stamps, years and months repeat down a large table.
    std::vector<std::string> previousBytes(static_cast<size_t>(columns));
    std::vector<QString> previous(static_cast<size_t>(columns));
    for (;;) {
        const int rc = sqlite3_step(s.stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            fail();
            return std::nullopt;
        }
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, c));
            // SQL NULL gives a null QString, while empty text gives an empty non-null one. A NULL
            // leaves the remembered column value unchanged.
            if (!chars) {
                row << QString();
                continue;
            }
            // The length is read after the text, so it counts the UTF-8 form just fetched.
            const std::string_view bytes(chars, size_t(sqlite3_column_bytes(s.stmt, c)));
            // A new QString is made only when the bytes differ from the previous row's bytes. For
            // "x", "x", "y" the second row shares the first row's string. The extra test turns a
            // first empty value into an empty string rather than the initial null one.
            if (bytes != previousBytes[size_t(c)] || (bytes.empty() && previous[size_t(c)].isNull())) {
                previousBytes[size_t(c)].assign(bytes);
                previous[size_t(c)] = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
            }
            row << previous[size_t(c)];
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

// Returns null when no connection is open, when compiling fails, or when the SQL holds no
// statement; only the first statement is kept.
std::unique_ptr<Database::Prepared> Database::prepare(const QString &sql)
{
    if (!m_db) {
        setError(SQLITE_MISUSE, QStringLiteral("database is not open"));
        return nullptr;
    }
    setError(0, {});
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        fail();
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return std::unique_ptr<Prepared>(new Prepared(this, stmt));
}

Database::Prepared::~Prepared()
{
    sqlite3_finalize(m_stmt);
}

// The statement is reset and its bindings cleared before each run, so no state or values carry
// over from the last run. Rows it produces are stepped through and discarded.
bool Database::Prepared::run(const QStringList &params)
{
    m_db->setError(0, {});
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    if (sqlite3_bind_parameter_count(m_stmt) != params.size()) {
        m_db->setError(SQLITE_RANGE, QStringLiteral("wrong number of bound values"));
        return false;
    }
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray value = params[i].toUtf8();
        if (sqlite3_bind_text(m_stmt, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            return m_db->fail();
    }
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return m_db->fail();
    return true;
}

// Builds one ? per value and binds the values. The table and column names go into the SQL text as
// given, in the record's iteration order, so {name, ip} gives "INSERT INTO t (name,ip) VALUES
// (?,?)". An empty record produces "() VALUES ()", which fails to compile.
bool Database::insert(const QString &table, const Record &record)
{
    QStringList names, marks, values;
    for (const auto &[column, value] : record) {
        names << column;
        marks << QStringLiteral("?");
        values << value;
    }
    return execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), marks.join(',')),
                   values);
}

// An open transaction turns SQLite's autocommit off.
bool Database::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

bool Database::begin()
{
    return execute(QStringLiteral("BEGIN"));
}

// With no open transaction this reports success if a connection exists, and false without one,
// without setting an error.
bool Database::commit()
{
    if (!inTransaction())
        return m_db != nullptr;
    return execute(QStringLiteral("COMMIT"));
}

bool Database::rollback()
{
    if (!inTransaction())
        return m_db != nullptr;
    return execute(QStringLiteral("ROLLBACK"));
}

}
