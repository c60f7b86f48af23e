/*
 * Wires a tool window of spin boxes, buttons and labels to the player, the speed trainer and the
 * song memory, and keeps its own options in the settings. Edits go out through loopEdited,
 * pitchEdited, trainerClicked and small lambdas. State comes back through signals of those three
 * objects, which run the show methods. Those methods silence a widget's signals where writing its
 * value would otherwise count as an edit. The widgets must be built before the stored options are
 * loaded, and the show methods run once by hand before the window can appear.
 */
#include "practice/PracticeWindow.h"

#include "practice/TimeSpinBox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvanta::practice {

namespace {
constexpr const char* kSection = "FormPractice";

// Without keyboard tracking valueChanged waits until typing is finished, so a half-typed number
// never reaches pitchEdited. The range is set before the value because setValue clamps to the
// range in force.
QSpinBox* makeSpin(int min, int max, int value, const QString& suffix) {
    auto* spin = new QSpinBox;
    spin->setRange(min, max);
    spin->setValue(value);
    spin->setSuffix(suffix);
    spin->setKeyboardTracking(false);
    return spin;
}
} // namespace

PracticeWindow::PracticeWindow(core::Player& player, core::SpeedTrainer& trainer,
                               core::SongPractice& song, core::SettingsFile& settings,
                               QWidget* parent)
    : ToolWindow(tr("练习"), parent), player_(player), trainer_(trainer), song_(song),
      settings_(settings) {
    setObjectName(QStringLiteral("FormPractice"));
    build();

    const core::SettingsFile& ini = settings_;
    core::TrainerPlan plan;
    // The default-built plan supplies the fallback for each key that is read, and core::Bounded
    // goes over the result before it reaches the spin boxes.
    plan.startPercent = ini.readInteger(kSection, "TrainerStart", plan.startPercent);
    plan.stepPercent = ini.readInteger(kSection, "TrainerStep", plan.stepPercent);
    plan.passesPerStep = ini.readInteger(kSection, "TrainerPasses", plan.passesPerStep);
    plan.targetPercent = ini.readInteger(kSection, "TrainerTarget", plan.targetPercent);
    plan = core::Bounded(plan);
    spinStart->setValue(plan.startPercent);
    spinStep->setValue(plan.stepPercent);
    spinPasses->setValue(plan.passesPerStep);
    spinTarget->setValue(plan.targetPercent);
    chkResume->setChecked(ini.readBool(kSection, "ResumePosition", false));
    // The explicit call is needed because toggled fires only on a change: a stored false leaves
    // the fresh, unchecked box as it was and would send nothing to song_.
    song_.setResume(chkResume->isChecked());

    // loopChanged and trackChanged are connected twice, here and to showTrainer below, because
    // whether the trainer can start depends on the loop stage.
    connect(&player_, &core::Player::loopChanged, this, &PracticeWindow::showLoop);
    connect(&player_, &core::Player::trackChanged, this, &PracticeWindow::showLoop);
    connect(&player_, &core::Player::loopPassed, this, &PracticeWindow::showLoop);
    connect(&player_, &core::Player::effectsChanged, this, &PracticeWindow::showEffects);
    connect(&trainer_, &core::SpeedTrainer::changed, this, &PracticeWindow::showTrainer);
    connect(&player_, &core::Player::loopChanged, this, &PracticeWindow::showTrainer);
    connect(&player_, &core::Player::trackChanged, this, &PracticeWindow::showTrainer);
    connect(&song_, &core::SongPractice::changed, this, &PracticeWindow::showSong);
    // Signals report only later changes, so the present state is fetched once here. This also
    // gives btnTrainer its first text, as build() creates it blank.
    showLoop();
    showTrainer();
    showEffects();
    showSong();

    place_.restore(*this, ini, kSection, 200, 300);
    if (ini.readBool(kSection, "Visible", false))
        show();
}

PracticeWindow::~PracticeWindow() {
    // An exception leaving a destructor would end the program, so everything is caught; the first
    // failing write also skips the ones after it. Reading the widgets is still possible here,
    // since QWidget deletes its children only after this body has finished.
    try {
        const QPoint at = place_.toSave(*this);
        settings_.writeInteger(kSection, "Left", at.x());
        settings_.writeInteger(kSection, "Top", at.y());
        const core::TrainerPlan plan = planShown();
        settings_.writeInteger(kSection, "TrainerStart", plan.startPercent);
        settings_.writeInteger(kSection, "TrainerStep", plan.stepPercent);
        settings_.writeInteger(kSection, "TrainerPasses", plan.passesPerStep);
        settings_.writeInteger(kSection, "TrainerTarget", plan.targetPercent);
        settings_.writeBool(kSection, "ResumePosition", chkResume->isChecked());
    } catch (...) {
        // at exit a failed save is given up silently
    }
}

void PracticeWindow::visibilityChosen(bool visible) {
    try {
        // Stored at the moment of the choice and not in the destructor; the constructor reads the
        // same key to decide whether to open the window.
        settings_.writeBool(kSection, "Visible", visible);
    } catch (...) {
    }
}

// Widgets are created without a parent and get one through the layouts, which hand them to the
// group boxes and to this window, so none is deleted by hand. The connections come last, so the
// initial values set here trigger no handler.
void PracticeWindow::build() {
    auto* top = new QVBoxLayout(this);

    auto* loopBox = new QGroupBox(tr("A-B 循环"));
    auto* loopGrid = new QGridLayout(loopBox);
    spinA = new TimeSpinBox;
    spinB = new TimeSpinBox;
    spinA->setObjectName(QStringLiteral("spinA"));
    spinB->setObjectName(QStringLiteral("spinB"));
    btnSetA = new QPushButton(tr("设置 A"));
    btnSetB = new QPushButton(tr("设置 B"));
    btnClear = new QPushButton(tr("清除"));
    lblPasses = new QLabel;
    loopGrid->addWidget(new QLabel(QStringLiteral("A")), 0, 0);
    loopGrid->addWidget(spinA, 0, 1);
    loopGrid->addWidget(btnSetA, 0, 2);
    loopGrid->addWidget(new QLabel(QStringLiteral("B")), 1, 0);
    loopGrid->addWidget(spinB, 1, 1);
    loopGrid->addWidget(btnSetB, 1, 2);
    loopGrid->addWidget(lblPasses, 2, 0, 1, 2);
    loopGrid->addWidget(btnClear, 2, 2);
    top->addWidget(loopBox);

    auto* trainerBox = new QGroupBox(tr("速度练习"));
    auto* trainerGrid = new QGridLayout(trainerBox);
    const core::TrainerPlan plan;
    spinStart = makeSpin(core::TrainerSpeedMin, core::TrainerSpeedMax, plan.startPercent,
                         QStringLiteral(" %"));
    spinStep = makeSpin(core::TrainerStepMin, core::TrainerStepMax, plan.stepPercent,
                        QStringLiteral(" %"));
    spinPasses =
        makeSpin(core::TrainerPassesMin, core::TrainerPassesMax, plan.passesPerStep, tr(" 遍"));
    spinTarget = makeSpin(core::TrainerSpeedMin, core::TrainerSpeedMax, plan.targetPercent,
                          QStringLiteral(" %"));
    btnTrainer = new QPushButton;
    lblTrainer = new QLabel;
    trainerGrid->addWidget(new QLabel(tr("起始速度")), 0, 0);
    trainerGrid->addWidget(spinStart, 0, 1);
    trainerGrid->addWidget(new QLabel(tr("目标速度")), 0, 2);
    trainerGrid->addWidget(spinTarget, 0, 3);
    trainerGrid->addWidget(new QLabel(tr("每次提高")), 1, 0);
    trainerGrid->addWidget(spinStep, 1, 1);
    trainerGrid->addWidget(new QLabel(tr("每练")), 1, 2);
    trainerGrid->addWidget(spinPasses, 1, 3);
    trainerGrid->addWidget(lblTrainer, 2, 0, 1, 3);
    trainerGrid->addWidget(btnTrainer, 2, 3);
    top->addWidget(trainerBox);

    auto* pitchBox = new QGroupBox(tr("音调微调"));
    auto* pitchGrid = new QGridLayout(pitchBox);
    spinCents = makeSpin(core::CentsMin, core::CentsMax, 0, tr(" 音分"));
    spinReference = makeSpin(core::ReferencePitchMin, core::ReferencePitchMax,
                             core::ReferencePitchRest, QStringLiteral(" Hz"));
    pitchGrid->addWidget(new QLabel(tr("微调")), 0, 0);
    pitchGrid->addWidget(spinCents, 0, 1);
    pitchGrid->addWidget(new QLabel(tr("标准音 A4")), 0, 2);
    pitchGrid->addWidget(spinReference, 0, 3);
    top->addWidget(pitchBox);

    chkPin = new QCheckBox(tr("记住本曲的速度和音调"));
    chkResume = new QCheckBox(tr("从上次位置继续"));
    top->addWidget(chkPin);
    top->addWidget(chkResume);
    // Ties the window to its layout's size hint: the user cannot resize it, and it adapts when a
    // label's text gets longer or shorter.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(spinA, &QDoubleSpinBox::valueChanged, this, &PracticeWindow::loopEdited);
    connect(spinB, &QDoubleSpinBox::valueChanged, this, &PracticeWindow::loopEdited);
    // With a loop from 10 to 20 s, a press at 12 s gives setLoop(12, 20), while a press at 25 s
    // drops the loop and marks a new start. A loop with only A set takes the second way too, as it
    // has no B to keep.
    connect(btnSetA, &QPushButton::clicked, this, [this] {
        // A where the listener is; an existing B stays when it is still after it.
        const double at = player_.heardPosition();
        if (player_.loopStage() == core::Player::LoopStage::Looping && at < player_.loopEnd())
            player_.setLoop(at, player_.loopEnd());
        else {
            player_.clearLoop();
            player_.markLoop();
        }
    });
    connect(btnSetB, &QPushButton::clicked, this, [this] {
        if (player_.loopStage() == core::Player::LoopStage::None)
            return;
        // Serves both stages that have an A: it closes a loop that is only begun, or moves the B
        // of a running one while A stays.
        player_.setLoop(player_.loopStart(), player_.heardPosition());
    });
    connect(btnClear, &QPushButton::clicked, &player_, &core::Player::clearLoop);
    connect(btnTrainer, &QPushButton::clicked, this, &PracticeWindow::trainerClicked);
    connect(spinCents, &QSpinBox::valueChanged, this, &PracticeWindow::pitchEdited);
    connect(spinReference, &QSpinBox::valueChanged, this, &PracticeWindow::pitchEdited);
    connect(chkPin, &QCheckBox::toggled, this, [this](bool on) { song_.setPinned(on); });
    connect(chkResume, &QCheckBox::toggled, this, [this](bool on) { song_.setResume(on); });
}

// Both spin boxes are silenced for the whole method. Otherwise a new range that clamps an old
// value, or the first of the two setValue calls, would run loopEdited and send the player a mix of
// old and new ends.
void PracticeWindow::showLoop() {
    const QSignalBlocker quietA(spinA);
    const QSignalBlocker quietB(spinB);
    const auto stage = player_.loopStage();
    const bool track = player_.hasTrack();
    // An unknown length becomes 0, which collapses both ranges to 0..0 until a later signal brings
    // the real one.
    const double length = player_.lengthKnown() ? player_.length() : 0.0;
    // The ranges must precede the values: after a 60 s track, a loop end at 90 s in a longer one
    // would be clamped to 60 if it were set first.
    spinA->setRange(0.0, length);
    spinB->setRange(0.0, length);
    spinA->setValue(stage == core::Player::LoopStage::None ? 0.0 : player_.loopStart());
    spinB->setValue(stage == core::Player::LoopStage::Looping ? player_.loopEnd() : 0.0);
    spinA->setEnabled(stage == core::Player::LoopStage::Looping);
    spinB->setEnabled(stage == core::Player::LoopStage::Looping);
    btnSetA->setEnabled(track && player_.lengthKnown());
    btnSetB->setEnabled(track && stage != core::Player::LoopStage::None);
    btnClear->setEnabled(stage != core::Player::LoopStage::None);
    switch (stage) {
    case core::Player::LoopStage::None:
        lblPasses->setText(tr("按 L 设置 A 点"));
        break;
    case core::Player::LoopStage::StartSet:
        lblPasses->setText(tr("按 L 设置 B 点"));
        break;
    case core::Player::LoopStage::Looping:
        lblPasses->setText(tr("已循环 %1 遍").arg(player_.loopPasses()));
        break;
    }
}

void PracticeWindow::loopEdited() {
    if (player_.loopStage() != core::Player::LoopStage::Looping)
        return;
    // Sends both ends whichever box changed, as the player takes the loop as a pair.
    player_.setLoop(spinA->value(), spinB->value());
}

// Used for starting the trainer and for saving, so both see the same plan. The braces fill
// TrainerPlan by position, so their order must follow its members: start, step, passes, target.
core::TrainerPlan PracticeWindow::planShown() const {
    return core::Bounded(
        {spinStart->value(), spinStep->value(), spinPasses->value(), spinTarget->value()});
}

void PracticeWindow::trainerClicked() {
    // Running is tested first, so the trainer can be stopped even when no loop is left; starting
    // requires a complete loop. showTrainer enables the button by the same two conditions.
    if (trainer_.running())
        trainer_.stop();
    else if (player_.loopStage() == core::Player::LoopStage::Looping)
        trainer_.start(planShown());
}

void PracticeWindow::showTrainer() {
    const bool looping = player_.loopStage() == core::Player::LoopStage::Looping;
    btnTrainer->setText(trainer_.running() ? tr("停止") : tr("开始"));
    btnTrainer->setEnabled(trainer_.running() || looping);
    // The plan's fields are locked during a run. They need no signal blocker, as no handler
    // listens to them; planShown reads them on demand.
    for (QSpinBox* spin : {spinStart, spinStep, spinPasses, spinTarget})
        spin->setEnabled(!trainer_.running());
    // With a target of 100, a speed of 85 shows as the current speed and 100 as the target
    // reached.
    if (trainer_.running())
        lblTrainer->setText(trainer_.speed() == trainer_.plan().targetPercent
                                ? tr("已达到目标速度 %1%").arg(trainer_.speed())
                                : tr("当前速度 %1%").arg(trainer_.speed()));
    else
        lblTrainer->setText(looping ? QString() : tr("先设置 A-B 循环"));
}

// Without the blockers, the first setValue would call pitchEdited while the second box is still
// old: for new effects of 20 cents and 442 Hz over a shown 0 and 440, the player would be sent 20
// with 440.
void PracticeWindow::showEffects() {
    const QSignalBlocker quietCents(spinCents);
    const QSignalBlocker quietReference(spinReference);
    spinCents->setValue(player_.effects().cents);
    spinReference->setValue(player_.effects().referencePitch);
}

void PracticeWindow::pitchEdited() {
    // Starts from a copy of the player's current effects, so settings other than these two go back
    // unchanged.
    core::EffectSettings effects = player_.effects();
    effects.cents = spinCents->value();
    effects.referencePitch = spinReference->value();
    player_.setEffects(effects);
}

void PracticeWindow::showSong() {
    // When the song changes, ticking the box to match must not count as a click, or toggled would
    // call setPinned in answer to a mere display update.
    const QSignalBlocker quiet(chkPin);
    chkPin->setEnabled(!song_.song().isEmpty());
    chkPin->setChecked(song_.pinned());
}

} // namespace orvanta::practice
