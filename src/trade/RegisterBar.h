#pragma once

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace orva::trade {

/// Heading bar of a register: its caption, flat icon buttons on the left, a magnifier and
/// the search box on the right.
class RegisterBar : public QFrame {
    Q_OBJECT
public:
    explicit RegisterBar(QWidget* parent = nullptr);
    QToolButton* addButton(const QString& objectName, int iconIndex, const QString& hint);
    /// The search box (hint "Recherche", placeholder " Recherche").
    QLineEdit* addSearch(const QString& objectName);
    void setCaption(const QString& text);
    QString caption() const;

private:
    QHBoxLayout* m_buttons;
    QLabel* m_caption;
    QHBoxLayout* m_layout;
};

} // namespace orva::trade
