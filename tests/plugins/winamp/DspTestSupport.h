#pragma once
// The page's controls made by the test as the effect manager would, the page on them, and the
// test DSP libraries copied into folders under the names a test needs.

#include "TestDspBoard.h"
#include "plugins/winamp/DspPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

namespace orvanta::test {

TestDspBoard& dspBoard();

// A built test library: "pair", "gap" or "asker".
std::filesystem::path testDspLibrary(const std::string& kind);

// A fresh empty folder for this test (removed by the caller's teardown or the next run).
std::filesystem::path freshFolder(const std::string& name);

struct PageHarness {
    explicit PageHarness(core::Playback& playback, const std::filesystem::path& home);
    ~PageHarness();

    int rows() const { return ListView1->topLevelItemCount(); }
    QString rowText(int row, int column) const {
        return ListView1->topLevelItem(row)->text(column);
    }
    // The row listing the library file `name`, or -1.
    int rowOf(const QString& name) const {
        for (int i = 0; i < rows(); ++i)
            if (rowText(i, 1) == name)
                return i;
        return -1;
    }
    QStringList modules() const;
    void selectRow(int row) { ListView1->topLevelItem(row)->setSelected(true); }
    bool idleControls() const; // list, selector and "目录" enabled

    QWidget window; // the effect manager
    QLineEdit* Edit1;
    QPushButton *Button1, *Button2, *Button3, *Button4;
    QTreeWidget* ListView1;
    QListWidget* ListBox1;
    QComboBox* ComboBox1;
    QCheckBox* CheckBox1;
    QAction* clr;
    winamp::DspStage stage; // installed in the playback by the page; outlives it
    std::unique_ptr<winamp::TDspPage> page;
};

} // namespace orvanta::test
