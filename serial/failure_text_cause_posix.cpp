#include <cerrno>
#include <string>

#include "serial/failure_text_cause.h"

namespace veltrane {

std::string OpenFailureCause(int error) {
  switch (error) {
    case 0:
    case EBUSY:
    case EWOULDBLOCK:
      return {};
    case EACCES:
    case EPERM:
      return u8"没有访问该串口的权限：当前用户需要加入设备所属的用户组（例如 dialout），然后重新登录。";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return u8"该串口设备不存在（未选择串口，或设备已拔出）。";
    case ENOTTY:
    case EISDIR:
    case ENOTDIR:
    case EINVAL:
      return u8"该设备不是串口设备（普通文件、目录或命名管道不能当作串口）。";
    case ECONNREFUSED:
      return u8"设备服务器拒绝连接（地址或端口不对，或该端口没有开放）。";
    case ETIMEDOUT:
      return u8"设备服务器在 3 秒内没有接受连接。";
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
      return u8"无法到达设备服务器（网络不通）。";
    case EADDRNOTAVAIL:
      return u8"找不到设备服务器的地址（主机名无法解析）。";
    case ETIME:  // the look-up of the host name, abandoned at the open's limit
      return u8"3 秒内没有查到设备服务器的地址（域名服务器没有应答）。";
    case ENOBUFS:  // the server kept sending while the line was being set
      return u8"设备服务器在设置串口时不停地发送数据（地址或端口可能不对）。";
    case EDESTADDRREQ:
      return u8"网络串口的地址无效（应为 tcp://主机:端口 或 rfc2217://主机:端口）。";
    default:
      return u8"打开串口时发生系统错误（错误号 " + std::to_string(error) + u8"）。";
  }
}

std::string LineFailureCause(int error) {
  switch (error) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
      return u8"设备已断开";
    // A reader behind a device server: the connection is its line.
    case ECONNRESET:
    case ECONNABORTED:
    case ENETRESET:
    case EPIPE:
      return u8"网络连接已断开";
    // The line's negotiation with the server, which has what is left of the
    // open's 3 s.
    case ETIMEDOUT:
      return u8"设备服务器没有应答";
    case EPROTONOSUPPORT:
      return u8"设备服务器不支持串口设置（RFC 2217）";
    // The server confirmed a line other than the one asked for (another
    // speed, say): the tool never uses a line it did not ask for.
    case EPROTO:
      return u8"设备服务器设置了另一种串口速率或格式（应为 38400 波特 8N1）";
    case ENOTTY:
    case EINVAL:
      return u8"该设备不是串口设备，或不支持串口设置";
    case EAGAIN:
      return u8"设备忙";
    case EACCES:
    case EPERM:
      return u8"没有访问该串口的权限";
    default:
      return u8"系统错误（错误号 " + std::to_string(error) + u8"）";
  }
}

}  // namespace veltrane
