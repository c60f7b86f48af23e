/*
 * Gives the DSP page tests their shared board, their library and folder paths, and a harness that
 * builds the page on real Qt controls. The board is one object per process, so counters stay from
 * test to test until a test resets them. The folder helper needs a running test, because it takes
 * the folder's name from it. The harness builds the controls first, hands them to the page
 * together with the stage, and takes the page down before either.
 */
#include "DspTestSupport.h"

#include <gtest/gtest.h>

extern "C" __attribute__((visibility("default"))) TestDspBoard* orvanta_test_dsp_board() {
    static TestDspBoard board;
    return &board;
}

namespace orvanta::test {

TestDspBoard& dspBoard() {
    return *orvanta_test_dsp_board();
}

std::filesystem::path testDspLibrary(const std::string& kind) {
    return std::filesystem::path(ORVANTA_TEST_DSP_DIR) / ("dsp_test_" + kind + ".so");
}

std::filesystem::path freshFolder(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterised test names contain slashes, which would otherwise become extra folder levels:
    // "A/B-C/0" turns into "A_B-C_0".
    for (char& ch : test)
        if (ch == '/')
            ch = '_';
    const auto folder = std::filesystem::temp_directory_path() / ("orvanta-dsp-" + test) / name;
    // Asking twice for the same name within one test empties the folder again, so a test must
    // fetch each path once and keep it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

PageHarness::PageHarness(core::Playback& playback, const std::filesystem::path& home)
    : Edit1(new QLineEdit(&window)), Button1(new QPushButton(QStringLiteral("目录"), &window)),
      Button2(new QPushButton(QStringLiteral("配置插件"), &window)),
      Button3(new QPushButton(QStringLiteral("启动插件"), &window)),
      Button4(new QPushButton(QStringLiteral("关闭插件"), &window)),
      ListView1(new QTreeWidget(&window)), ListBox1(new QListWidget(&window)),
      ComboBox1(new QComboBox(&window)), CheckBox1(new QCheckBox(QStringLiteral("开关"), &window)),
      clr(new QAction(QStringLiteral("清空插件列表"), &window)) {
    Edit1->setEnabled(false);
    ListView1->setHeaderLabels({QStringLiteral("插件描述"), QStringLiteral("文件名")});
    ListBox1->hide();
    ListView1->addAction(clr);
    page = std::make_unique<winamp::TDspPage>(
        winamp::DspPageControls{Edit1, Button1, Button2, Button3, Button4, ListView1, ListBox1,
                                ComboBox1, CheckBox1, clr},
        playback, stage, home, &window);
}

PageHarness::~PageHarness() {
    // The page refers to the stage, the controls and the playback, so it goes while all of them
    // still exist.
    page.reset();
}

QStringList PageHarness::modules() const {
    QStringList out;
    for (int i = 0; i < ComboBox1->count(); ++i)
        out << ComboBox1->itemText(i);
    return out;
}

bool PageHarness::idleControls() const {
    return ListView1->isEnabled() && ComboBox1->isEnabled() && Button1->isEnabled();
}

} // namespace orvanta::test
