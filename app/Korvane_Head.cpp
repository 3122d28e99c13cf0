#include "Korvane_Head.h"

// clang-format off
QString ResultCodeText(uint8_t code) {
  switch (code) {
    case 0x01: return QStringLiteral("Return before Inventory finished");
    case 0x02: return QStringLiteral("the Inventory-scan-time overflow");
    case 0x03: return QStringLiteral("More Data");
    case 0x04: return QStringLiteral("Reader module MCU is Full");
    case 0x05: return QStringLiteral("Access Password Error");
    case 0x09: return QStringLiteral("Destroy Password Error");
    case 0x0A: return QStringLiteral("Destroy Password Error Cannot be Zero");
    case 0x0B: return QStringLiteral("Tag Not Support the command");
    case 0x0C: return QStringLiteral("Use the commmand,Access Password Cannot be Zero");
    case 0x0D: return QStringLiteral("Tag is protected,cannot set it again");
    case 0x0E: return QStringLiteral("Tag is unprotected,no need to reset it");
    case 0x10: return QStringLiteral("There is some locked bytes,write fail");
    case 0x11: return QStringLiteral("can not lock it");
    case 0x12: return QStringLiteral("is locked,cannot lock it again");
    case 0x13: return QStringLiteral("Parameter Save Fail,Can Use Before Power");
    case 0x14: return QStringLiteral("Cannot adjust");
    case 0x15: return QStringLiteral("Return before Inventory finished");
    case 0x16: return QStringLiteral("Inventory-Scan-Time overflow");
    case 0x17: return QStringLiteral("More Data");
    case 0x18: return QStringLiteral("Reader module MCU is full");
    case 0x19: return QStringLiteral("Not Support Command Or AccessPassword Cannot be Zero");
    case 0x30: return QStringLiteral("Communication error");
    case 0x31: return QStringLiteral("CRC checksummat error");
    case 0x32: return QStringLiteral("Return data length error");
    case 0x33: return QStringLiteral("Communication busy");
    case 0x34: return QStringLiteral("Busy,command is being executed");
    case 0x35: return QStringLiteral("ComPort Opened");
    case 0x36: return QStringLiteral("ComPort Closed");
    case 0x37: return QStringLiteral("Invalid Handle");
    case 0x38: return QStringLiteral("Invalid Port");
    case 0xEE: return QStringLiteral("Return command error");
    case 0xFA: return QStringLiteral("Get Tag,Poor Communication,Inoperable");
    case 0xFB: return QStringLiteral("No Tag Operable");
    case 0xFC: return QStringLiteral("Tag Return ErrorCode");
    case 0xFD: return QStringLiteral("Command length wrong");
    case 0xFE: return QStringLiteral("Illegal command");
    case 0xFF: return QStringLiteral("Parameter Error");
    default: return {};
  }
}

// The error codes of the EPC Class-1 Generation-2 air interface.
QString TagErrorText(uint8_t code) {
  switch (code) {
    case 0x00: return QStringLiteral("Other error");
    case 0x03: return QStringLiteral("Memory out or pc not support");
    case 0x04: return QStringLiteral("Memory Locked and unwritable");
    case 0x0B: return QStringLiteral("No Power,memory write operation cannot be executed");
    case 0x0F: return QStringLiteral("Not Special Error,tag not support special errorcode");
    default: return {};
  }
}
// clang-format on
