#include <winsock2.h>
#include <windows.h>

#include <string>

#include "serial/failure_text_cause.h"

namespace veltrane {

std::string OpenFailureCause(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_SUCCESS:
    case ERROR_ACCESS_DENIED:  // what Windows answers for a port another program holds
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
      return u8"该串口设备不存在（未选择串口，或设备已拔出）。";
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return u8"该设备不是串口设备。";
    case WSAECONNREFUSED:
      return u8"设备服务器拒绝连接（地址或端口不对，或该端口没有开放）。";
    case WSAETIMEDOUT:
      return u8"设备服务器在 3 秒内没有接受连接。";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAENETDOWN:
      return u8"无法到达设备服务器（网络不通）。";
    case WSAEADDRNOTAVAIL:
      return u8"找不到设备服务器的地址（主机名无法解析）。";
    case ERROR_TIMEOUT:  // the look-up of the host name, abandoned at the open's limit
      return u8"3 秒内没有查到设备服务器的地址（域名服务器没有应答）。";
    case WSAENOBUFS:  // the server kept sending while the line was being set
      return u8"设备服务器在设置串口时不停地发送数据（地址或端口可能不对）。";
    case WSAEDESTADDRREQ:
      return u8"网络串口的地址无效（应为 tcp://主机:端口 或 rfc2217://主机:端口）。";
    default:
      return u8"打开串口时发生系统错误（错误码 " + std::to_string(error) + u8"）。";
  }
}

std::string LineFailureCause(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
      return u8"设备已断开";
    // A reader behind a device server: the connection is its line.
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
      return u8"网络连接已断开";
    // The line's negotiation with the server, which has what is left of the
    // open's 3 s.
    case WSAETIMEDOUT:
      return u8"设备服务器没有应答";
    case WSAEPROTONOSUPPORT:
      return u8"设备服务器不支持串口设置（RFC 2217）";
    // The server confirmed a line other than the one asked for (another
    // speed, say): the tool never uses a line it did not ask for.
    case ERROR_BAD_NET_RESP:
      return u8"设备服务器设置了另一种串口速率或格式（应为 38400 波特 8N1）";
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return u8"该设备不是串口设备，或不支持串口设置";
    case ERROR_ACCESS_DENIED:
      return u8"没有访问该串口的权限";
    default:
      return u8"系统错误（错误码 " + std::to_string(error) + u8"）";
  }
}

}  // namespace veltrane
