#pragma once
// TForm7: the WAVE conversion progress window, and the main window's "另存为WAVE文件..." entry
// that starts it (the main window only signals; it knows nothing of this layer).
//
// The export runs inside the menu handler on the UI thread and handles the pending window
// messages after every block, so every window stays usable meanwhile. While it runs the VST
// plug-in is called from this thread; the main window therefore refuses to start playing until it
// has ended (Playback::ExportRunning), and a second export is refused too.
//
// Threading: UI thread only.

#include "core/Playback.h"
#include "export/ConvertToWave.h"
#include "ui/ToolWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>

namespace orvanta::exporting {

class TForm7 : public ui::ToolWindow {
    Q_OBJECT
public:
    // `owner` is the main window: it owns the message boxes, and closing it aborts an export.
    explicit TForm7(core::Playback& playback, QWidget* owner = nullptr);
    ~TForm7() override;

    // The main window's menu entry: checks, asks for the target and runs the export.
    void muSavewClick();
    // Runs one export and returns when it has ended: completed, aborted or failed.
    ConvertResult ConvertToWave(const ConvertSource& source, const std::string& target);
    void Button1Click();

    bool ConvertAbort = false;

    QProgressBar* ProgressBar1;
    QLabel* Label1;
    QPushButton* Button1;

    // Seams (tests replace them): the save dialog (an empty answer is a cancel), the warning box
    // owned by the main window, and the error box of a failed export.
    std::function<QString()> askTarget;
    std::function<void(const QString& text)> showWarning;
    std::function<void(const QString& text)> showError;
    // The largest RIFF size of the plain header (tests lower it).
    std::uint64_t riffLimit = kRiffSizeLimit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setState(const QString& text);
    QString failureText(const ConvertSource& source, const std::string& target,
                        const ConvertResult& result) const;

    core::Playback& playback_;
    QWidget* owner_;
    // Whether Button1 aborts the running export ("中断") or closes the window ("关闭").
    bool buttonAborts_ = true;
};

} // namespace orvanta::exporting
