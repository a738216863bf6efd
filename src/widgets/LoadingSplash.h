#pragma once

#include <QString>
#include <QWidget>

class QTimer;

namespace orva {

/// The ring of circling dots of the loading splash; animates only while shown.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer* m_timer;
    int m_step = 0;
};

/// The loading splash: a borderless 263 x 123 waiting window, centred on the desktop,
/// with an animated indicator and the caption "Chargement Data. Please Wait.".
class TfrmLoading : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLoading(QWidget* parent = nullptr);
};

/// Puts the loading splash up (true) or takes it down (false). The activity text is the
/// caller's label and is not displayed. A second request to put it up while one is up
/// keeps the one; a take-down with none up does nothing.
void ShowLoading(bool show, const QString& activity = {});

/// Shows what the long work is doing on the splash that is up (nothing when none): the
/// step and a detail such as the table being written.
void ShowLoadingStep(const QString& step, const QString& detail = {});

/// The splash currently up, null when none.
TfrmLoading* currentLoadingSplash();

} // namespace orva
