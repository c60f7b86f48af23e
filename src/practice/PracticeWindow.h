#pragma once
// The practice window ("练习"): the passage loop's A and B as times that move in 10 ms steps, the
// speed trainer, the fine pitch (cents and the reference A4), and what the player remembers of
// the song (its own tempo and pitch when pinned; starting where the listener left off). It is a
// view of the player, the trainer and the song memory: what it shows follows their signals.
// Keeps its place, whether it is open, the trainer's plan and the resume option in "FormPractice".
//
// Threading: UI thread only.

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "core/SongPractice.h"
#include "core/SpeedTrainer.h"
#include "ui/ToolWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace orvanta::practice {

class TimeSpinBox;

class PracticeWindow : public ui::ToolWindow {
    Q_OBJECT
public:
    // All must outlive the window; the settings are written when it is destroyed.
    PracticeWindow(core::Player& player, core::SpeedTrainer& trainer, core::SongPractice& song,
                   core::SettingsFile& settings, QWidget* parent = nullptr);
    ~PracticeWindow() override;

    TimeSpinBox *spinA, *spinB;
    QPushButton *btnSetA, *btnSetB, *btnClear;
    QLabel* lblPasses;
    QSpinBox *spinStart, *spinStep, *spinPasses, *spinTarget;
    QPushButton* btnTrainer;
    QLabel* lblTrainer;
    QSpinBox *spinCents, *spinReference;
    QCheckBox *chkPin, *chkResume;

protected:
    void visibilityChosen(bool visible) override;

private:
    void build();
    void showLoop();
    void showTrainer();
    void showEffects();
    void showSong();
    void loopEdited();
    void trainerClicked();
    void pitchEdited();
    core::TrainerPlan planShown() const;

    core::Player& player_;
    core::SpeedTrainer& trainer_;
    core::SongPractice& song_;
    core::SettingsFile& settings_;
};

} // namespace orvanta::practice
