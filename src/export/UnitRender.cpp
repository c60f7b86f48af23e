/*
 * Takes a snapshot of what the player is doing, hands it to a RenderJob and follows that job with
 * a timer. The job never calls into the window: poll() reads its progress on the UI thread, and
 * once finished() is true it reads the result, updates the controls and emits the signal. A
 * finished job stays in job_ until the next render replaces it, so Rendering() asks for a job that
 * exists and has not finished. Cancelling is a request too, and its outcome also arrives through
 * poll().
 */
#include "export/UnitRender.h"

#include "export/ProgressLayout.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

namespace orvanta::exporting {

namespace {
// WithRenderExtension() reads the extension out of the chosen entry, so each entry needs its
// "*.ext" pattern in lower case.
QString filters() {
    return QCoreApplication::translate(
        "RenderWindow",
        "WAVE音频文件(*.wav);;FLAC无损音频(*.flac);;Ogg Vorbis(*.ogg);;Opus(*.opus);;MP3(*.mp3)");
}
} // namespace

// "song" with the FLAC entry becomes "song.flac", and so does "mix.v2" become "mix.v2.flac", as
// ".v2" is no known type. "song.mp3" stays as it is whatever entry is chosen.
QString WithRenderExtension(const QString& path, const QString& chosenFilter) {
    if (SoundFileKindFor(path.toStdString()))
        return path;
    // The group leaves out the star and keeps the dot, so it can be appended as it is; a filter
    // without such a pattern falls back to ".wav".
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\*(\\.[a-z0-9]+)")).match(chosenFilter);
    return path + (m.hasMatch() ? m.captured(1) : QStringLiteral(".wav"));
}

TFormRender::TFormRender(core::Player& player, QWidget* owner)
    : ToolWindow(QCoreApplication::translate("RenderWindow", "导出听到的声音")), player_(player),
      owner_(owner) {
    setObjectName(QStringLiteral("FormRender"));
    const ProgressControls controls =
        LayOutProgressWindow(this, QString(), QCoreApplication::translate("RenderWindow", "取消"));
    ProgressBar1 = controls.bar;
    Label1 = controls.label;
    btnRender = controls.button;
    connect(btnRender, &QPushButton::clicked, this, &TFormRender::btnRenderClick);
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &TFormRender::poll);

    askTarget = [this] {
        QString chosen;
        const QString path = QFileDialog::getSaveFileName(
            owner_, QCoreApplication::translate("RenderWindow", "导出听到的声音"),
            dialogStart(ui::DialogFolders::Kind::SaveSound), filters(), &chosen);
        dialogChosen(ui::DialogFolders::Kind::SaveSound, path);
        // An empty path is passed on untouched; adding an extension would turn a cancel into a
        // file named ".wav".
        return path.isEmpty() ? path : WithRenderExtension(path, chosen);
    };
    askLoopOnly = [this]() -> std::optional<bool> {
        QMessageBox box(
            QMessageBox::Question, QCoreApplication::translate("RenderWindow", "导出听到的声音"),
            QCoreApplication::translate("RenderWindow", "导出整首,还是只导出 A-B 循环段?"),
            QMessageBox::Cancel, owner_);
        QPushButton* loop = box.addButton(QCoreApplication::translate("RenderWindow", "A-B 循环段"),
                                          QMessageBox::AcceptRole);
        QPushButton* whole = box.addButton(QCoreApplication::translate("RenderWindow", "整首"),
                                           QMessageBox::AcceptRole);
        box.setDefaultButton(loop);
        box.exec();
        // Both buttons have the accept role, so the clicked button itself has to be compared.
        // Cancel or Escape matches neither and gives no answer.
        if (box.clickedButton() == loop)
            return true;
        if (box.clickedButton() == whole)
            return false;
        return std::nullopt;
    };
    showWarning = [this](const QString& text) {
        QMessageBox::warning(owner_, QCoreApplication::translate("RenderWindow", "出错啦!"), text);
    };
    showError = [this](const QString& text) {
        QMessageBox::critical(this, QCoreApplication::translate("RenderWindow", "出错啦!"), text);
    };
}

// Destroying job_ waits for its thread, so this may block until the render has noticed the cancel.
TFormRender::~TFormRender() = default;

// Returns as soon as the job is started. Leaving at a check or a dialog changes neither the window
// nor an earlier job.
void TFormRender::muRenderClick() {
    if (Rendering()) {
        showWarning(QCoreApplication::translate("RenderWindow",
                                                "正在导出,请等导出结束(或取消它)后再导出!"));
        return;
    }
    core::Playback& playback = player_.playback();
    if (!player_.hasTrack()) {
        showWarning(QCoreApplication::translate("RenderWindow", "请先打开一个音频文件!"));
        return;
    }
    if (!player_.lengthKnown()) {
        showWarning(QCoreApplication::translate("RenderWindow", "网络电台没有长度,无法导出!"));
        return;
    }
    // Left at its default for the whole track; a passage is filled in when a loop is running and
    // the user picks it.
    core::RenderRange range;
    if (player_.loopStage() == core::Player::LoopStage::Looping) {
        const std::optional<bool> loopOnly = askLoopOnly();
        if (!loopOnly)
            return;
        if (*loopOnly)
            range = {player_.loopStart(), player_.loopEnd()};
    }
    const QString target = askTarget();
    if (target.isEmpty())
        return;
    RenderRequest request;
    request.range = range;
    request.source = playback.SourceName;
    request.isUrl = playback.SourceIsUrl;
    // The settings are copied into the request, so later changes in the player do not reach this
    // render. The two stages below are pointers to the playback's own objects.
    request.effects = player_.effects();
    request.reversed = player_.reversed();
    request.playRate = player_.rate();
    request.target = target.toStdString();
    request.vst = playback.stage(core::StageSlot::Vst);
    request.dsp = playback.stage(core::StageSlot::Dsp);
    // Replaces the previous job, which the check at the top found finished.
    job_ = std::make_unique<RenderJob>(player_.engine(), std::move(request));
    target_ = target;
    // The controls are reset before the start, since they may still show the last render's result.
    ProgressBar1->setValue(0);
    Label1->setText(QCoreApplication::translate("RenderWindow", "正在导出: 0%"));
    Label1->adjustSize();
    btnRender->setText(QCoreApplication::translate("RenderWindow", "取消"));
    show();
    raise();
    job_->start();
    poll_.start();
}

void TFormRender::btnRenderClick() {
    if (Rendering()) {
        // The window stays open; poll() shows the end once the job has stopped.
        job_->cancel();
        return;
    }
    close();
}

void TFormRender::poll() {
    if (!job_)
        return;
    // Rounds down, so 0.999 shows as 99%; the full bar is set below, on success.
    const int percent = static_cast<int>(job_->progress() * 100);
    if (!job_->finished()) {
        ProgressBar1->setValue(percent);
        Label1->setText(QCoreApplication::translate("RenderWindow", "正在导出: %1%").arg(percent));
        Label1->adjustSize();
        return;
    }
    // Stopped before the result is shown: the error box runs an event loop, in which a further
    // tick would enter poll() again and open a second box.
    poll_.stop();
    // Read after finished() has answered true, because the job's success flag is a plain bool that
    // its thread may write until then.
    const bool ok = job_->succeeded();
    btnRender->setText(QCoreApplication::translate("RenderWindow", "关闭"));
    if (ok) {
        ProgressBar1->setValue(100);
        Label1->setText(QCoreApplication::translate("RenderWindow", "导出完成!"));
    } else if (job_->cancelled()) {
        Label1->setText(QCoreApplication::translate("RenderWindow", "已取消"));
    } else {
        Label1->setText(QCoreApplication::translate("RenderWindow", "导出失败!"));
        showError(QCoreApplication::translate("RenderWindow", "导出失败!\n%1")
                      .arg(QString::fromStdString(job_->error())));
    }
    Label1->adjustSize();
    // Sent last, after any error box has been dismissed and the controls show the final state.
    emit finished(ok);
}

} // namespace orvanta::exporting
