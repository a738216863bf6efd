#pragma once

#include <QLineEdit>

namespace orva {

/// A read-only field of a status strip. Its text is shown whole when it fits; otherwise
/// it is shortened in the middle, so both the start and the end of a long path read, and
/// the tooltip holds it whole. text() is always the whole text.
class StatusField : public QLineEdit {
    Q_OBJECT
public:
    explicit StatusField(const QString& text = {}, QWidget* parent = nullptr);

    /// The text as the field shows it.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QRect textRect() const;
};

} // namespace orva
