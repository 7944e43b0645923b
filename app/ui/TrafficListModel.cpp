/*
 * Holds the list's lines as a QStringList that SetRows replaces as a whole and views read back
 * through the model calls.
 */
#include "app/ui/TrafficListModel.h"

CTrafficListModel::CTrafficListModel(QObject* parent) : QAbstractListModel(parent) {}

void CTrafficListModel::SetRows(const std::vector<std::string>& rows) {
    QStringList next;
    next.reserve(static_cast<qsizetype>(rows.size()));
    for (const std::string& row : rows) next.append(QString::fromStdString(row));
    // Unchanged rows return before the reset, because a reset makes views drop their selection and
    // current item.
    if (next == rows_) return;
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
}

int CTrafficListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a row has no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CTrafficListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() != 0 || index.row() >= rows_.size()) return {};
    if (role == Qt::DisplayRole) return rows_.at(index.row());
    return {};
}

QVariant CTrafficListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QString::fromLatin1(kColumnTitle);
    return {};
}
