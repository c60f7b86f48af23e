/*
 * Drives one WAVE conversion from the user interface. muSavewClick() checks the player's state and
 * gets a target, then the member ConvertToWave() passes the work to the free function of that
 * name, with WindowHooks as its link back to the window. Stopping is a flag, not a call: the
 * button or the closing main window sets ConvertAbort while afterBlock() handles events, and
 * afterBlock() returns it to the converter. ExportRunning guards against a second start from
 * within those same events, and setState() turns the button from aborting to closing at the end.
 */
#include "export/UnitEncWav.h"

#include "export/ProgressLayout.h"
#include "ui/DialogFilter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>

#include <cerrno>
#include <cstring>

namespace orvanta::exporting {

namespace {

// Translated at each call, so the caption follows the language in force at that moment.
QString abortCaption() {
    return QCoreApplication::translate("WaveExport", "中断");
}
QString closeCaption() {
    return QCoreApplication::translate("WaveExport", "关闭");
}

// Sets Playback::ExportRunning for the length of one export.
class RunningMark {
public:
    // The destructor clears the flag rather than restoring an earlier value, so marks must not be
    // nested; muSavewClick() refuses a second export before one could be made.
    explicit RunningMark(core::Playback& playback) : playback_(playback) {
        playback_.ExportRunning = true;
    }
    ~RunningMark() { playback_.ExportRunning = false; }
    // A copy would clear the flag when it died, while the export was still running.
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    core::Playback& playback_;
};

// What the export asks of the window between blocks.
class WindowHooks final : public ConvertHooks {
public:
    WindowHooks(TForm7& form, core::Playback& playback) : form_(form), playback_(playback) {}

    // Without a VST stage the block passes unchanged. The sample rate is taken from the track open
    // in the player, so the converted source has to be that same track.
    void processBlock(int channels, std::int16_t* block, std::int32_t bytes) override {
        // Only the VST stage: the export writes the track as the plug-in makes it, not as the
        // DSP module or the meter would.
        if (core::OutputStage* vst = playback_.stage(core::StageSlot::Vst)) {
            // A frame has two bytes per channel: 17640 bytes of stereo are 17640 / 4 = 4410
            // frames. `channels` must not be 0.
            const int frames = bytes / (2 * channels);
            core::StageBlock stageBlock{block, frames, frames, channels,
                                        static_cast<int>(playback_.SourceInfo().frequency)};
            vst->process(stageBlock);
        }
    }
    bool afterBlock() override {
        // Here the abort button, and every other user action, is handled.
        QCoreApplication::processEvents();
        // Read after the events, so a click handled in this very call is already reported.
        return form_.ConvertAbort;
    }
    void progress(int percent) override {
        // The percent moves about a hundred times per track; laying the label out again for
        // the thousands of blocks in between would only cost time.
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        form_.ProgressBar1->setValue(percent);
        form_.Label1->setText(
            QCoreApplication::translate("WaveExport", "正在转换:%1%").arg(percent));
        form_.Label1->adjustSize();
    }
    void finishing() override {
        form_.Label1->setText(QCoreApplication::translate("WaveExport", "正在完成..."));
        form_.Label1->adjustSize();
    }

private:
    TForm7& form_;
    core::Playback& playback_;
    // No percent equals -1, so the first call shows even 0%.
    int lastPercent_ = -1;
};

// Turns an errno value into a readable cause. Related codes share one text, and the system's own
// wording follows in brackets, so ENOSPC and EDQUOT can still be told apart.
QString causeOf(int error) {
    QString cause;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        cause = QCoreApplication::translate("WaveExport", "磁盘已满或文件超出了允许的大小");
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        cause = QCoreApplication::translate("WaveExport", "没有写入这个位置的权限");
        break;
    case ENOENT:
    case ENOTDIR:
        cause = QCoreApplication::translate("WaveExport", "文件夹不存在");
        break;
    case EISDIR:
        cause = QCoreApplication::translate("WaveExport", "这个名字是一个文件夹");
        break;
    default:
        cause = QCoreApplication::translate("WaveExport", "写入文件失败");
        break;
    }
    // strerror() answers in the locale's encoding, hence fromLocal8Bit().
    return cause + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(error)) +
           QStringLiteral(")");
}

} // namespace

TForm7::TForm7(core::Playback& playback, QWidget* owner)
    : ToolWindow(QCoreApplication::translate("WaveExport", "转换WAV文件")), playback_(playback),
      owner_(owner) {
    const ProgressControls controls = LayOutProgressWindow(
        this, QCoreApplication::translate("WaveExport", "完成"), abortCaption());
    ProgressBar1 = controls.bar;
    Label1 = controls.label;
    Button1 = controls.button;
    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);

    askTarget = [this] {
        const QString chosen = QFileDialog::getSaveFileName(
            owner_, QCoreApplication::translate("WaveExport", "另存为Wave文件"),
            dialogStart(ui::DialogFolders::Kind::SaveSound),
            ui::DialogFilter("Wave音频文件(*.wav)|*.wav"), nullptr,
            QFileDialog::DontConfirmOverwrite);
        dialogChosen(ui::DialogFolders::Kind::SaveSound, chosen);
        return chosen;
    };
    // Owned by the main window, since the checks in muSavewClick() warn before this window is
    // shown; the error box below belongs to this window, which is up by then.
    showWarning = [this](const QString& text) {
        QMessageBox::warning(owner_, QCoreApplication::translate("WaveExport", "出错啦!"), text);
    };
    showError = [this](const QString& text) {
        QMessageBox::critical(this, QCoreApplication::translate("WaveExport", "出错啦!"), text);
    };
    // The playback keeps a callback that captures this window; the destructor has to take it back.
    playback_.ExportBusyNotice = [this] {
        showWarning(QCoreApplication::translate(
            "WaveExport", "正在保存WAVE文件,请等保存结束(或中断它)后再播放!"));
    };
    if (owner_)
        owner_->installEventFilter(this);
}

TForm7::~TForm7() {
    // The playback is held by reference and can outlive the window; a callback left behind would
    // use a destroyed object.
    playback_.ExportBusyNotice = nullptr;
}

bool TForm7::eventFilter(QObject* watched, QEvent* event) {
    // Closing the main window ends the program: an export still running is aborted, so the
    // program does not go on writing after its window has gone.
    if (watched == owner_ && event->type() == QEvent::Close && playback_.ExportRunning)
        ConvertAbort = true;
    // The close event is passed on, not swallowed: the flag asks the export to end and does not
    // hold up the closing.
    return ToolWindow::eventFilter(watched, event);
}

// Returns after the export has ended, not after it has started. Each check that fails warns and
// leaves everything as it was.
void TForm7::muSavewClick() {
    engine::Engine& engine = playback_.engine();
    // Comes first because the menu still works during an export: afterBlock() can bring the user's
    // click back into this method.
    if (playback_.ExportRunning) {
        showWarning(QCoreApplication::translate("WaveExport", "正在保存WAVE文件,请等它结束!"));
        return;
    }
    if (playback_.TempoChannel() == 0) {
        showWarning(QCoreApplication::translate("WaveExport", "请打开一个文件!"));
        return;
    }
    const engine::ActiveState state = engine.channelIsActive(playback_.OutputStream());
    // A stalled stream is still playing: its procedure (and the VST plug-in) may run any moment.
    if (state == engine::ActiveState::Playing || state == engine::ActiveState::Stalled) {
        showWarning(QCoreApplication::translate("WaveExport", "请停止播放再保存!"));
        return;
    }
    if (engine.channelGetLength(playback_.TempoChannel()) == engine::kUnknownLength) {
        showWarning(QCoreApplication::translate(
            "WaveExport", "这是一个没有长度的网络流(如网络电台),无法保存为WAVE文件!"));
        return;
    }
    // An unset askTarget counts as a cancelled dialog.
    const QString chosen = askTarget ? askTarget() : QString();
    if (chosen.isEmpty())
        return;
    // Shown before the conversion, which keeps this call busy until its end.
    show();
    raise();
    ConvertSource source;
    // CurrentFileName stands in when the playback has no SourceName.
    source.name = playback_.SourceName.empty() ? playback_.CurrentFileName : playback_.SourceName;
    source.isUrl = playback_.SourceIsUrl;
    ConvertToWave(source, WaveTargetName(chosen.toStdString()));
}

ConvertResult TForm7::ConvertToWave(const ConvertSource& source, const std::string& target) {
    // A flag left from an earlier abort would stop this export at its first block.
    ConvertAbort = false;
    buttonAborts_ = true;
    Button1->setText(abortCaption());
    // Lives until the method returns, so the flag also covers the result handling and its error
    // box.
    RunningMark running(playback_);
    WindowHooks hooks(*this, playback_);
    const ConvertResult result =
        exporting::ConvertToWave(playback_.engine(), source, target, hooks, riffLimit);
    if (result.ok()) {
        setState(QCoreApplication::translate("WaveExport", "转换完成!"));
    } else {
        setState(QCoreApplication::translate("WaveExport", "转换失败!"));
        if (showError)
            showError(failureText(source, target, result));
    }
    return result;
}

// For final states: besides the text it makes the button close the window, until the next
// ConvertToWave() turns it back.
void TForm7::setState(const QString& text) {
    Label1->setText(text);
    Label1->adjustSize();
    buttonAborts_ = false;
    Button1->setText(closeCaption());
}

// Gives the text for the error box; %1 and %2 take the source, the target or the cause, depending
// on the outcome.
QString TForm7::failureText(const ConvertSource& source, const std::string& target,
                            const ConvertResult& result) const {
    const QString from = QString::fromStdString(source.name);
    const QString to = QString::fromStdString(target);
    switch (result.outcome) {
    case ConvertResult::Outcome::SourceFailed:
        return QCoreApplication::translate("WaveExport",
                                           "无法打开要转换的文件:\n%1\n没有写入任何文件。")
            .arg(from);
    case ConvertResult::Outcome::Endless:
        return QCoreApplication::translate("WaveExport",
                                           "这是一个没有长度的网络流,无法保存为WAVE文件:\n%1")
            .arg(from);
    case ConvertResult::Outcome::ReadFailed:
        // arg() with two strings fills both places in one pass. Chained calls would also replace a
        // "%2" that is part of the first file's name.
        return QCoreApplication::translate("WaveExport",
                                           "读取音频数据时出错,没能读到曲子的结尾:\n%1\n"
                                           "不完整的文件已删除:\n%2")
            .arg(from, to);
    case ConvertResult::Outcome::WriteFailed:
        return QCoreApplication::translate("WaveExport",
                                           "无法写入WAVE文件:\n%1\n%2\n不完整的文件已删除。")
            .arg(to, causeOf(result.error));
    // These outcomes have no failure to describe and give an empty text.
    case ConvertResult::Outcome::Completed:
    case ConvertResult::Outcome::Aborted:
        break;
    }
    return {};
}

void TForm7::Button1Click() {
    // What the button does follows the state, not its caption, which depends on the language.
    if (buttonAborts_)
        ConvertAbort = true;
    else
        close();
}

} // namespace orvanta::exporting
