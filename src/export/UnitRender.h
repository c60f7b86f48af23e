#pragma once
// TFormRender: "导出听到的声音..." and its progress window. The main window's menu entry asks
// for a file (its extension gives the type), then renders the open track as it is heard (see
// RenderJob.h) on a thread of its own while the player goes on; the window shows the progress and
// cancels. A failure says why and leaves no file.
//
// Threading: UI thread only; the job runs on its own thread, which the window polls.

#include "core/Player.h"
#include "export/RenderJob.h"
#include "ui/ToolWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace orvanta::exporting {

class TFormRender : public ui::ToolWindow {
    Q_OBJECT
public:
    // `owner` is the main window: it owns the dialog and the message boxes.
    explicit TFormRender(core::Player& player, QWidget* owner = nullptr);
    ~TFormRender() override; // a render still running is cancelled

    // The main window's menu entry: checks, asks for the target and starts the render.
    void muRenderClick();
    // Cancels a running render; closes the window once it has ended.
    void btnRenderClick();
    bool Rendering() const { return job_ && !job_->finished(); }

    QProgressBar* ProgressBar1;
    QLabel* Label1;
    QPushButton* btnRender;

    // Seams (tests replace them): the save dialog (empty: cancelled), the warning and error boxes.
    std::function<QString()> askTarget;
    // With a passage loop set: whether to render the passage (true), the whole track (false), or
    // nothing (no answer).
    std::function<std::optional<bool>()> askLoopOnly;
    std::function<void(const QString& text)> showWarning;
    std::function<void(const QString& text)> showError;

signals:
    void finished(bool succeeded);

private:
    void poll();

    core::Player& player_;
    QWidget* owner_;
    std::unique_ptr<RenderJob> job_;
    QString target_;
    QTimer poll_;
};

// The target with the extension of the dialog's chosen type added when it has none of the known
// ones.
QString WithRenderExtension(const QString& path, const QString& chosenFilter);

} // namespace orvanta::exporting
