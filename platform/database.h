#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick {

// The rows of a select, every value as text (NULL reads as the empty text).
struct RecordSet
{
    QStringList columns;
    std::vector<QStringList> rows;

    int rowCount() const { return int(rows.size()); }
    bool isEmpty() const { return rows.empty(); }
    int columnIndex(const QString &name) const;  // case-insensitive, -1 when absent
    QString value(int row, const QString &column) const;
    QString value(int row, int column) const;
};

using Record = std::vector<std::pair<QString, QString>>;  // column name, value

// The encrypted SQL database. Every value reaches SQL as a bound parameter;
// table and column names come only from the program's own constants.
class Database
{
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing file; fails (leaving the file untouched) when it is
    // missing, is not a database, or the key is wrong.
    bool open(const QString &path, const QByteArray &key);
    // Creates a new file encrypted with the key; fails when it exists.
    bool create(const QString &path, const QByteArray &key);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    bool execute(const QString &sql, const QStringList &params = {});
    std::optional<RecordSet> select(const QString &sql, const QStringList &params = {});
    bool insert(const QString &table, const Record &record);

    // A statement prepared once and run many times with new bound values;
    // null when it does not prepare (the error is set).
    class Prepared
    {
    public:
        ~Prepared();
        Prepared(const Prepared &) = delete;
        Prepared &operator=(const Prepared &) = delete;
        bool run(const QStringList &params);

    private:
        friend class Database;
        Prepared(Database *db, sqlite3_stmt *stmt) : m_db(db), m_stmt(stmt) {}
        Database *m_db;
        sqlite3_stmt *m_stmt;
    };
    std::unique_ptr<Prepared> prepare(const QString &sql);

    bool begin();
    // Commit and rollback succeed quietly when no transaction is open.
    bool commit();
    bool rollback();
    bool inTransaction() const;

    int errorCode() const { return m_errorCode; }
    QString errorMessage() const { return m_errorMessage; }
    // The errno of the failed call's I/O (a full disk, say); 0 when the
    // failure was not the system's.
    int systemError() const { return m_systemError; }

private:
    bool openWith(const QString &path, const QByteArray &key, int flags);
    bool fail();
    void setError(int code, const QString &message, int systemError = 0);

    sqlite3 *m_db = nullptr;
    int m_errorCode = 0;
    QString m_errorMessage;
    int m_systemError = 0;
};

}
