#include <QColor>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LorvanApp/App/Shell/TrayIcon.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

namespace fs = std::filesystem;

// An icon theme of its own for each case: with or without the symbolic icon the application installs.
class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        searchPaths = QIcon::themeSearchPaths();
        themeName = QIcon::themeName();
    }
    void TearDown() override {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    }
    void useTheme(bool withSymbolicIcon) {
        const fs::path theme = scratch.path() / (withSymbolicIcon ? "with" : "without") / "hicolor";
        fs::create_directories(theme / "symbolic" / "apps");
        std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
                                                "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n";
        if (withSymbolicIcon)
            std::ofstream(theme / "symbolic" / "apps" / "miravo-symbolic.svg")
                << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect x="7" y="1" width="2" )"
                   R"(height="14" fill="#2e3436"/></svg>)";
        QIcon::setThemeSearchPaths({QString::fromStdString(theme.parent_path().string())});
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    // The middle bar's centre, where the ink is.
    static QColor ink(const QIcon& icon) { return icon.pixmap(64, 64).toImage().pixelColor(32, 32); }

    platform::testing::ScratchFolder scratch{"tray-icon"};
    QStringList searchPaths;
    QString themeName;
};

TEST_F(TrayIconTest, TheInstalledSymbolicIconGoesByNameWhenIdle) {
    useTheme(true);
    // By name, the desktop recolours it for its panel.
    EXPECT_EQ(TrayIcon::forState("waveform", false).name(), QStringLiteral("miravo-symbolic"));
    EXPECT_EQ(TrayIcon::forState("waveform", true).name(), QStringLiteral("miravo-symbolic"));
    // A state with a mark is drawn: the mark's colour carries meaning a recolouring would lose.
    const QIcon recording = TrayIcon::forState("record.circle.fill", true);
    EXPECT_TRUE(recording.name().isEmpty());
    EXPECT_GT(recording.pixmap(64, 64).toImage().pixelColor(51, 13).red(), 200);
}

TEST_F(TrayIconTest, WithoutTheThemedIconTheInkSuitsThePanel) {
    useTheme(false);
    for (const char* symbol : {"waveform", "waveform.circle.fill", "ellipsis.circle", "exclamationmark.circle"}) {
        const QColor onDark = ink(TrayIcon::forState(symbol, true));
        const QColor onLight = ink(TrayIcon::forState(symbol, false));
        EXPECT_EQ(onDark.alpha(), 255) << symbol;
        EXPECT_GT(onDark.lightness(), 200) << symbol;
        EXPECT_EQ(onLight.alpha(), 255) << symbol;
        EXPECT_LT(onLight.lightness(), 80) << symbol;
    }
    // Beside the bars, a rim of the other shade keeps light ink visible on a light panel too.
    const QImage onDark = TrayIcon::forState("waveform", true).pixmap(64, 64).toImage();
    const QColor rim = onDark.pixelColor(35, 32);
    EXPECT_GT(rim.alpha(), 100);
    EXPECT_LT(rim.lightness(), 80);
}

}  // namespace
}  // namespace LorvanApp
