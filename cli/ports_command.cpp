#include "cli/ports_command.h"

#include <algorithm>

#include "cli/json_writer.h"
#include "serial/port_list.h"

namespace veltrane::cli {

ExitStatus RunPortsCommand(const CommandLine& cl, const Streams& io) {
  const std::vector<PortItem> items = ListSerialPorts();
  std::string text;
  if (cl.json) {
    JsonValue ports = JsonValue::Array();
    for (const PortItem& item : items) {
      JsonValue j = JsonValue::Object();
      j.Set("name", JsonValue::String(item.name));
      j.Set("number", JsonValue::Number(item.number));
      j.Set("device", JsonValue::String(item.device));
      j.Set("product", JsonValue::String(item.description));
      j.Set("usb_id", JsonValue::String(item.usbId));
      ports.Add(std::move(j));
    }
    JsonValue root = JsonValue::Object();
    root.Set("ports", std::move(ports));
    text = root.Dump() + "\n";
  } else {
    // Columns: COM name, device, then what is known of the product.
    for (const PortItem& item : items) {
      std::string line = item.name;
      line.resize(std::max<std::size_t>(line.size() + 1, 8), ' ');
      line += item.device;
      if (!item.description.empty()) line += "  " + item.description;
      if (!item.usbId.empty()) line += "  " + item.usbId;
      text += line + "\n";
    }
    if (items.empty()) std::fputs(u8"没有找到串口\n", io.err);
  }
  std::fputs(text.c_str(), io.out);
  return kExitOk;
}

}  // namespace veltrane::cli
