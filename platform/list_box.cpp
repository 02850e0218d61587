/*
 * A single-selection table view over a grid of strings. ListModel stores each row as a string list
 * that may be longer than the visible columns. Cells past m_visibleColumns hold data the view does
 * not show, such as the note column used in tooltips, and changing them notifies nothing. While
 * m_batchDepth is above zero, setCell only widens a row range, which flushBatch then reports in
 * one signal. ListBox emits changed for moves of the current row, for selection of the current row
 * and for model resets. listIndex counts a row only when it is both current and selected.
 */
#include "platform/list_box.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QToolTip>

namespace tarnwick {

ListModel::ListModel(int visibleColumns, QObject *parent)
    : QAbstractTableModel(parent), m_visibleColumns(visibleColumns),
      m_alignments(size_t(visibleColumns), Qt::AlignLeft | Qt::AlignVCenter)
{
}

int ListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_visibleColumns;
}

QVariant ListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Both roles read through cell, so a cell missing from a short row shows as empty.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return cell(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && size_t(index.column()) < m_alignments.size())
        return QVariant::fromValue(m_alignments[size_t(index.column())]);
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A section with no heading falls back to the base class's header text.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headings.size())
        return m_headings[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void ListModel::setHeadings(const QStringList &headings)
{
    m_headings = headings;
    // The whole visible range is reported, however many headings were given.
    emit headerDataChanged(Qt::Horizontal, 0, m_visibleColumns - 1);
}

void ListModel::setColumnAlignment(int column, Qt::Alignment alignment)
{
    if (column < 0 || column >= m_visibleColumns)
        return;
    m_alignments[size_t(column)] = alignment;
    // An empty model has no valid indexes to report.
    if (!m_rows.empty())
        emit dataChanged(index(0, column), index(count() - 1, column), {Qt::TextAlignmentRole});
}

QString ListModel::cell(int row, int column) const
{
    if (row < 0 || row >= count() || column < 0)
        return {};
    const QStringList &r = m_rows[size_t(row)];
    // Reading past the end of a short row gives empty text instead of going out of range.
    return column < r.size() ? r[column] : QString();
}

void ListModel::setCell(int row, int column, const QString &text)
{
    if (row < 0 || row >= count() || column < 0)
        return;
    QStringList &r = m_rows[size_t(row)];
    // The row is padded up to the column. Example: setCell(r, 5) on a 3-cell row appends cells 3,
    // 4 and 5, then sets cell 5.
    while (r.size() <= column)
        r.append(QString());
    r[column] = text;
    // A hidden column changes nothing the view shows, so no signal is sent.
    if (column >= m_visibleColumns)
        return;
    if (m_batchDepth > 0) {
        // A batch tracks rows only. Setting cells on rows 7, 3 and 5 leaves first 3 and last 7,
        // and flushBatch then reports rows 3 to 7 across every visible column.
        m_batchFirst = m_batchFirst < 0 ? row : std::min(m_batchFirst, row);
        m_batchLast = std::max(m_batchLast, row);
        return;
    }
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void ListModel::flushBatch()
{
    const int first = m_batchFirst, last = m_batchLast;
    // The range is reset before the signal, so the next batch starts empty.
    m_batchFirst = m_batchLast = -1;
    // A negative first means nothing was recorded. Checking last against count skips a range whose
    // rows have since been removed.
    if (first >= 0 && last < count())
        emit dataChanged(index(first, 0), index(last, m_visibleColumns - 1), {Qt::DisplayRole});
}

void ListModel::addRow(const QStringList &cells)
{
    // New rows always go at the end.
    beginInsertRows({}, count(), count());
    m_rows.push_back(cells);
    endInsertRows();
}

void ListModel::removeRow(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void ListModel::deleteAllRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void ListModel::setRows(std::vector<QStringList> rows)
{
    beginResetModel();
    // A reset sends one signal for the whole list, and the modelReset connection in ListBox turns
    // it into changed.
    m_rows = std::move(rows);
    endResetModel();
}

ListBox::ListBox(int visibleColumns, QWidget *parent)
    : QTableView(parent), m_model(new ListModel(visibleColumns, this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // Uniform row heights keep a 100,000-row list responsive.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row has room for one line: a wrapped second line would only be
    // cut off, so a text too long for its cell is elided instead.
    setWordWrap(false);
    // A click can report changed twice: once here, and once from the selectionChanged handler
    // below.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { emit changed(); });
    // A mouse press makes the row current before it selects it, so the
    // change is reported again once the current row is selected.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection &selected) {
        const QModelIndex current = selectionModel()->currentIndex();
        if (current.isValid() && selected.contains(current))
            emit changed();
    });
    // A reset drops the current row and selection, and listeners must hear that.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { emit changed(); });
}

void ListBox::removeRow(int row)
{
    // Without this the view would move the current row to a neighbour while
    // the row is still there, and report an index that names no row after.
    const QModelIndex current = selectionModel()->currentIndex();
    // Only the current row needs clearing first; removing any other row leaves the selection
    // alone.
    if (current.isValid() && current.row() == row)
        setListIndex(-1);
    m_model->removeRow(row);
}

int ListBox::listIndex() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    // A row that is current but not selected, such as one deselected by Ctrl-click, reads as no
    // selection, which is -1.
    if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), {}))
        return -1;
    return current.row();
}

void ListBox::setListIndex(int row)
{
    // Any out-of-range row, -1 included, clears both the selection and the current index.
    if (row < 0 || row >= m_model->count()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        return;
    }
    // This selects the whole row and makes it current in one call.
    selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool ListBox::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    // Tooltip events on the viewport are help events, which carry the pointer position.
    auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.isValid() ? m_model->cell(index.row(), index.column()) : QString();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The text is shown only when the cell cuts it off.
    QStringList tip;
    // A delegate wanting more width than the column means the cell is elided, so its full text
    // goes into the tip.
    if (!text.isEmpty() && itemDelegateForIndex(index)->sizeHint(option, index).width() > columnWidth(index.column()))
        tip.append(text);
    // The note column may be a hidden one, and its text is added on a line of its own.
    if (index.isValid() && m_noteColumn >= 0 && !m_model->cell(index.row(), m_noteColumn).isEmpty())
        tip.append(m_model->cell(index.row(), m_noteColumn));
    if (!tip.isEmpty())
        QToolTip::showText(help->globalPos(), tip.join(QLatin1Char('\n')), viewport(), visualRect(index));
    else
        QToolTip::hideText();
    // The event is handled here in every case, so the base view never shows a tooltip of its own.
    return true;
}

}
