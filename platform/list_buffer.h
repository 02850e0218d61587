#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tarnwick {

// A hidden list box used as a work buffer: rows of cells, a row keeps every
// cell written into it whatever the column count.
class ListBuffer
{
public:
    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }

    void addRow(const QString &cell0) { m_rows.push_back(QStringList{cell0}); }
    void addRow(const QStringList &cells) { m_rows.push_back(cells); }
    void addRow(QStringList &&cells) { m_rows.push_back(std::move(cells)); }
    void reserve(size_t rows) { m_rows.reserve(rows); }
    void removeRow(int row)
    {
        if (row >= 0 && row < rowCount())
            m_rows.erase(m_rows.begin() + row);
    }
    void deleteAllRows() { m_rows.clear(); }

    // Reading a cell that was never written yields the empty text.
    QString cell(int row, int column) const
    {
        if (row < 0 || row >= rowCount() || column < 0)
            return {};
        const QStringList &r = m_rows[size_t(row)];
        return column < r.size() ? r[column] : QString();
    }
    void setCell(int row, int column, const QString &text)
    {
        if (row < 0 || row >= rowCount() || column < 0)
            return;
        QStringList &r = m_rows[size_t(row)];
        while (r.size() <= column)
            r.append(QString());
        r[column] = text;
    }
    const QStringList &row(int row) const { return m_rows.at(size_t(row)); }
    const std::vector<QStringList> &rows() const { return m_rows; }

private:
    std::vector<QStringList> m_rows;
};

}
