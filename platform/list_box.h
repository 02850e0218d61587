#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <vector>

namespace tarnwick {

// Rows keep every cell written into them; only the first visibleColumns()
// cells are shown.
class ListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ListModel(int visibleColumns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setHeadings(const QStringList &headings);
    void setColumnAlignment(int column, Qt::Alignment alignment);

    int count() const { return int(m_rows.size()); }
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    void addRow(const QStringList &cells);
    void removeRow(int row);
    void deleteAllRows();
    // Replaces every row at once; one reset instead of one signal per row.
    void setRows(std::vector<QStringList> rows);
    // Runs edit() with cell changes collected into one change notice, so a
    // pass over 100,000 rows repaints once.
    template <class Edit>
    void batchEdit(Edit edit)
    {
        ++m_batchDepth;
        edit();
        if (--m_batchDepth == 0)
            flushBatch();
    }
    const std::vector<QStringList> &rows() const { return m_rows; }

private:
    std::vector<QStringList> m_rows;
    int m_visibleColumns;
    QStringList m_headings;
    std::vector<Qt::Alignment> m_alignments;
    int m_batchDepth = 0;
    int m_batchFirst = -1, m_batchLast = -1;
    void flushBatch();
};

// A list box widget over a ListModel. ListIndex is the selected row, -1 when
// none; selection changes from the user or from code emit changed().
class ListBox : public QTableView
{
    Q_OBJECT
public:
    explicit ListBox(int visibleColumns, QWidget *parent = nullptr);

    ListModel *listModel() const { return m_model; }
    int listCount() const { return m_model->count(); }
    QString cell(int row, int column) const { return m_model->cell(row, column); }
    void setCell(int row, int column, const QString &text) { m_model->setCell(row, column, text); }
    void addRow(const QStringList &cells) { m_model->addRow(cells); }
    // Removing the selected row leaves no row selected.
    void removeRow(int row);
    void deleteAllRows() { m_model->deleteAllRows(); }
    int lastIndex() const { return m_model->count() - 1; }

    int listIndex() const;
    void setListIndex(int row);

    // A hidden cell whose text, where a row has one, is that row's help tag.
    void setNoteColumn(int column) { m_noteColumn = column; }

signals:
    void changed();

protected:
    // A cell too narrow for its text shows the whole text as its help tag,
    // above the row's note.
    bool viewportEvent(QEvent *event) override;

private:
    ListModel *m_model;
    int m_noteColumn = -1;
};

}
