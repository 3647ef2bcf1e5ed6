/*
 * The Linux help text, UTF-8, printed whole by --help.
 */
#include "app/help_text.h"

namespace veltrane {

// Ends with its own line end, since ShowEarlyText adds none.
const char kHelpText[] =
    u8"用法：veltrane [--help | --version | --user-config]\n"
    u8"免掏卡工具软件：读取和设置免掏卡读卡器（串口 38400 8N1），初始化和读取卡片。\n"
    u8"\n"
    u8"  --help       显示本帮助后退出\n"
    u8"  --version    显示版本后退出\n"
    u8"  --user-config  在 ~/.config/veltrane 中工作（不存在时创建），config.ini 保存在那里\n"
    u8"\n"
    u8"不带选项时打开窗口。上次使用的串口和发送的设置保存在当前目录的 config.ini 中。\n"
    u8"发卡器动态链接库 libPublishAPI.so 先从程序所在目录加载。\n"
    u8"批量设置和诊断请使用命令行工具 veltrane-cli（veltrane-cli --help）。\n";

}  // namespace veltrane
