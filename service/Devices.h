// The table of service objects behind the device handles of com.jpos.scanner.KolvexDevice.
//
// Handle 1 is the default device, CScannerCtrl::Instance(), the one behind the natives of
// Kolvex and KolvexEvents; it is never freed. Create() makes another object and gives it a
// handle from 2 up; no handle is given out twice. A call finds its object with Find() and
// holds it for the call, so a Remove() on another thread frees the object only once the last
// such call is done. The table is never destroyed (calls and callbacks may race process exit).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "service/ScannerCtrl.h"

namespace qds::OPOS::devices {

constexpr int64_t kDefaultHandle = 1;

// A new service object, closed; its handle.
int64_t Create();
// The object of a handle, or null for a handle never given, already removed, 0 or negative.
std::shared_ptr<CScannerCtrl> Find(int64_t handle);
// Takes the handle out of the table (not the default's: null); the object is returned to be
// closed and is freed when the last holder lets it go.
std::shared_ptr<CScannerCtrl> Remove(int64_t handle);

// CScannerCtrl::Open for a device of the table or the default: OPOS_E_ILLEGAL, with a reason,
// when another open device of this process already uses the port.
int32_t Open(CScannerCtrl& ctrl, int32_t devType, int32_t commuType, int32_t comPort,
             bool keepDataEvents);

// The port that Open with these arguments gives a device ("COM3", "udp", "HID").
std::string PortKeyFor(int32_t commuType, int32_t comPort);

}  // namespace qds::OPOS::devices
