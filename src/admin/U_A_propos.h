#pragma once

#include "ChildFence.h"
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;

namespace orva {
class TData1;

/// The about box: the program's name and product version, and the maker's contacts.
class TF_A_propos : public ChildFence<QDialog> {
    Q_OBJECT
public:
    /// Reads an executable's product version ("" when it has none).
    using VersionReader = std::function<QString(const QString& executablePath)>;

    TF_A_propos(TData1& data1, QWidget* parent);

    /// The executable described (default: the running program).
    void setExecutablePath(const QString& path) { m_exePath = path; }
    /// How the product version is read (default: productVersionOfExecutable).
    void setVersionReader(VersionReader reader) { m_readVersion = std::move(reader); }

    QLabel* Nom_Application = nullptr;
    QLabel* Version_Application = nullptr;

    /// Fills the name and version lines; runs when the box is shown.
    void FormShow();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString m_exePath;
    VersionReader m_readVersion;
};

/// The product version of an executable, read from its version resource.
QString productVersionOfExecutable(const QString& executablePath);

} // namespace orva
