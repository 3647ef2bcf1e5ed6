/*
 * Builds the --help text from three fixed Chinese pieces with two platform-supplied strings
 * between them: the user's configuration directory and what requests a stop. kVersionText joins
 * the program name with VELTRANE_VERSION when the program is built.
 */
#include "cli/usage_text.h"

#include "cli/interruption.h"
#include "common/user_config_dir.h"

#ifndef VELTRANE_VERSION
// A build that gives no version prints "veltrane-cli 0".
#define VELTRANE_VERSION "0"
#endif

namespace veltrane::cli {

// Adjacent string literals are joined at translation, so the version needs no formatting at run
// time.
const char kVersionText[] = "veltrane-cli " VELTRANE_VERSION "\n";

namespace {

// The head ends mid-sentence after 用户配置目录, where UsageText inserts the directory. Descriptions are
// aligned by spaces into one column, so a new option needs the same padding. The exit-status list
// is plain text and must be kept in step by hand with the statuses the tool returns.
const char kUsageHead[] =
    u8"用法：veltrane-cli <命令> [选项]\n"
    u8"免掏卡读卡器与发卡器的命令行工具：批量设置读卡器、读取设置、初始化和读取卡片。\n"
    u8"\n"
    u8"命令：\n"
    u8"  ports [--json]                 列出串口（COM 名称、设备路径、产品、VID:PID）\n"
    u8"  read  (--port COM5[,COM6...] | --all) [--json] [--trace]\n"
    u8"                                 读取读卡器的设置\n"
    u8"  write (--port COM5[,COM6...] | --all) [设置选项] [--from config.ini] [--user-config] [--verify]\n"
    u8"        [--json] [--trace]\n"
    u8"                                 写入设置；不带 --from 时先读取设备，只改变指定的字段；\n"
    u8"                                 --verify：确认后再读回设备，与写入的设置比较\n"
    u8"  apply 站点文件.json [--check] [--json] [--trace]\n"
    u8"                                 使文件中列出的所有读卡器持有文件给出的设置：读取、比较、\n"
    u8"                                 只在不同时写入并读回校验；--check 只显示需要更改的内容\n"
    u8"                                 （read --json 的输出可直接作为站点文件）\n"
    u8"  card init (--password N | --from config.ini | --user-config) [--sensitivity 级别] [--enhance on|off]\n"
    u8"            [--count N] [--card-library 文件] [--json]\n"
    u8"                                 初始化发卡器上的卡片（无线地址、密码、灵敏度）；\n"
    u8"                                 --count N：依次初始化 N 张不同的卡片，每取下一张、放上下一张即初始化\n"
    u8"  card read [--wiegand 26|34] [--from config.ini] [--user-config] [--card-library 文件] [--json]\n"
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
    u8"  --port tcp://主机:端口         串口服务器上的读卡器（原始 TCP）\n"
    u8"  --port rfc2217://主机:端口     串口服务器上的读卡器（RFC 2217，由本工具设置串口参数）\n"
    u8"  --port rfc2217+tls://主机:端口 或 tcp+tls://主机:端口\n"
    u8"                                 经 TLS 加密连接串口服务器（校验服务器证书，决不退回明文）\n"
    u8"  --tls-ca 文件                  另外信任此 PEM 文件中的 CA 证书（系统的受信任证书照常有效）\n"
    u8"  --tls-pin sha256:指纹          只接受 SHA-256 指纹与此相同的服务器证书（可为自签名证书）\n"
    u8"  --all                          串口列表中的所有串口（系统控制台所在的串口除外）\n"
    u8"  --from 文件                    取窗口程序的 config.ini 中的设置，与窗口发送的记录相同\n"
    u8"  --user-config                  取窗口程序从菜单启动时（veltrane --user-config）使用的 config.ini：\n"
    u8"                                 用户配置目录 ";
// (here: the user's configuration directory)
const char kUsageMiddle[] =
    u8" 中的（目录不存在时创建）；\n"
    u8"                                 不带 --from 时即该目录中的 config.ini，--from 的相对路径也从该目录算起；\n"
    u8"                                 该目录无法使用时以状态 2 结束，不读取其他位置的 config.ini\n"
    u8"  --json                         以 JSON 输出（字段名为英文，格式固定）\n"
    u8"  --trace                        在标准错误上显示每个请求和应答的字节（十六进制）、\n"
    u8"                                 毫秒时间戳，以及对每个字节和帧的判定\n"
    u8"  --card-library 文件            使用此文件作为发卡器动态链接库（不带目录时指当前目录中的文件；\n"
    u8"                                 默认：程序所在目录中的库）\n"
    u8"  --help                         显示本帮助\n"
    u8"  --version                      显示版本\n"
    u8"\n"
    u8"退出状态：\n"
    u8"  0  成功\n"
    u8"  1  设备拒绝（设置失败）\n"
    u8"  2  用法错误，或数值被拒绝（未发送任何数据）\n"
    u8"  3  设备无应答\n"
    u8"  4  串口错误（无法打开串口，或通信中断）\n"
    u8"  5  发卡器返回错误、无应答（每次调用限时 5 秒），或其动态链接库崩溃\n"
    u8"  6  无法加载发卡器动态链接库\n"
    u8"  7  apply --check：有读卡器需要更改（未发送任何写入）\n"
    u8"  8  被 ";
// (here: what requests a stop)
const char kUsageTail[] =
    u8" 中断（已完成的部分照常报告）\n"
    u8"  9  结果无法写入标准输出（磁盘已满、输出已关闭等）\n"
    u8"同时处理多个读卡器时，退出状态是第一个未成功的读卡器（按给出的顺序）的状态；\n"
    u8"apply 时有失败的读卡器则为其状态，否则 --check 发现需要更改时为 7。\n"
    u8"使用 --json 时，标准输出上总是恰好一个 JSON 对象，带有 status、exit_status 和 message。\n";

}  // namespace

// The order is head, directory, middle, stop text, tail. Each piece ends where the next inserted
// string belongs: the middle begins with 中的 to follow the directory, and the tail begins with 中断
// to follow the stop text. Reordering the pieces breaks these sentences.
std::string UsageText() {
  // Starting from std::string makes the + chain join strings rather than add pointers.
  return std::string(kUsageHead) + kUserConfigDirText + kUsageMiddle + kStopRequests + kUsageTail;
}

}  // namespace veltrane::cli
