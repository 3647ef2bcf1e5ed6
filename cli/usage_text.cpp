#include "cli/usage_text.h"

#ifndef VELTRANE_VERSION
#define VELTRANE_VERSION "0"
#endif

namespace veltrane::cli {

const char kVersionText[] = "veltrane-cli " VELTRANE_VERSION "\n";

const char kUsageText[] =
    u8"用法：veltrane-cli <命令> [选项]\n"
    u8"免掏卡读卡器与发卡器的命令行工具：批量设置读卡器、读取设置、初始化和读取卡片。\n"
    u8"\n"
    u8"命令：\n"
    u8"  ports [--json]                 列出串口（COM 名称、设备路径、产品、VID:PID）\n"
    u8"  read  (--port COM5[,COM6...] | --all) [--json] [--trace]\n"
    u8"                                 读取读卡器的设置\n"
    u8"  write (--port COM5[,COM6...] | --all) [设置选项] [--from config.ini] [--json] [--trace]\n"
    u8"                                 写入设置；不带 --from 时先读取设备，只改变指定的字段\n"
    u8"  card init (--password N | --from config.ini) [--sensitivity 级别] [--enhance on|off]\n"
    u8"            [--count N] [--card-library 文件] [--json]\n"
    u8"                                 初始化发卡器上的卡片（无线地址、密码、灵敏度）；\n"
    u8"                                 --count N：依次初始化 N 张卡片，每取下一张、放上下一张即初始化\n"
    u8"  card read [--wiegand 26|34] [--from config.ini] [--card-library 文件] [--json]\n"
    u8"                                 读取发卡器上的卡片\n"
    u8"\n"
    u8"设置选项：\n"
    u8"  --password N                   密码，1 到 65535 之间的整数\n"
    u8"  --work-mode number|content     工作模式：读卡号、读内容\n"
    u8"  --trigger key|auto             触发方式：按键、自动\n"
    u8"  --channels 1,3|none            通道（按键触发时只能是通道1）\n"
    u8"  --repeat-block on|off          屏蔽卡重复响应\n"
    u8"  --card-sync on|off             同步卡号\n"
    u8"  --wiegand 26|34                韦根协议\n"
    u8"  --remote on|off                启用遥控\n"
    u8"  --delay N                      输出延时（秒，0 到 255；0 表示不启用输出）\n"
    u8"  --sensitivity high|higher|medium|low\n"
    u8"                                 灵敏度：高、较高、中、低\n"
    u8"  --enhance on|off               增强卡灵敏度\n"
    u8"\n"
    u8"其它选项：\n"
    u8"  --port COM5,COM6               要操作的串口（也可写作 5,6）；多个串口同时处理\n"
    u8"  --all                          串口列表中的所有串口\n"
    u8"  --from 文件                    取窗口程序的 config.ini 中的设置，与窗口发送的记录相同\n"
    u8"  --json                         以 JSON 输出（字段名为英文，格式固定）\n"
    u8"  --trace                        在标准错误上显示每个请求和应答的字节（十六进制）、\n"
    u8"                                 毫秒时间戳，以及对每个字节和帧的判定\n"
    u8"  --card-library 文件            使用此发卡器动态链接库（默认：程序所在目录中的库）\n"
    u8"  --help                         显示本帮助\n"
    u8"  --version                      显示版本\n"
    u8"\n"
    u8"退出状态：\n"
    u8"  0  成功\n"
    u8"  1  设备拒绝（设置失败）\n"
    u8"  2  用法错误，或数值被拒绝（未发送任何数据）\n"
    u8"  3  设备无应答\n"
    u8"  4  串口错误（无法打开串口，或通信中断）\n"
    u8"  5  发卡器返回错误\n"
    u8"  6  无法加载发卡器动态链接库\n"
    u8"同时处理多个读卡器时，退出状态是第一个未成功的读卡器（按给出的顺序）的状态。\n";

}  // namespace veltrane::cli
