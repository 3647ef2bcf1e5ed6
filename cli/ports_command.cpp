/*
 * Lists the serial ports, either as a JSON status object with a "ports" array or as aligned text
 * lines. An empty list still exits OK: the no-ports text becomes the JSON message, or goes to the
 * error stream.
 */
#include "cli/ports_command.h"

#include <algorithm>

#include "cli/json_writer.h"
#include "cli/run_failure.h"
#include "serial/port_list.h"

namespace veltrane::cli {

ExitStatus RunPortsCommand(const CommandLine& cl, const Streams& io) {
  const std::vector<PortItem> items = ListSerialPorts();
  std::string text;
  if (cl.json) {
    Json ports = Json::array();
    for (const PortItem& item : items) {
      Json j = Json::object();
      j["name"] = Json(item.name);
      j["number"] = Json(item.number);
      j["device"] = Json(item.device);
      // The port's description goes out under the key "product".
      j["product"] = Json(item.description);
      j["usb_id"] = Json(item.usbId);
      ports.push_back(std::move(j));
    }
    Json root = StatusJson(Command::kPorts, kExitOk,
                           items.empty() ? std::string(kNoPortsText)
                                         : u8"找到 " + std::to_string(items.size()) + u8" 个串口");
    root["ports"] = std::move(ports);
    text = DumpJson(root) + "\n";
  } else {
    // Columns: COM name, device, then what is known of the product.
    for (const PortItem& item : items) {
      std::string line = item.name;
      // Pads the name to at least 8 columns with at least one space: "COM3" gets four spaces, a
      // 9-character name gets one.
      line.resize(std::max<std::size_t>(line.size() + 1, 8), ' ');
      line += item.device;
      if (!item.description.empty()) line += "  " + item.description;
      if (!item.usbId.empty()) line += "  " + item.usbId;
      text += line + "\n";
    }
    // With no ports, text is empty, so stdout gets nothing.
    if (items.empty()) io.Err(std::string(kNoPortsText) + "\n");
  }
  io.Out(text);
  return kExitOk;
}

}  // namespace veltrane::cli
