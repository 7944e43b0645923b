// The "Network Traffic" list's rows as a Qt item model: one column, the newest line on top, filled from the
// traffic view's model. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <string>
#include <vector>

#include "app/Layer.h"

class CTrafficListModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr char kColumnTitle[] = "Network Traffic";

    explicit CTrafficListModel(QObject* parent = nullptr);

    // Replaces every row with `rows` (newest first).
    void SetRows(const std::vector<std::string>& rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList rows_;
};
