#pragma once
// Register map of the Qor Vek1 sensor module (module uid 13): four status
// inputs, a sensor-type register and the measured values, offered both as
// 16-bit integers and as two-register floats. The worker names registers by
// their five-digit reference number (1xxxx discrete input, 3xxxx input
// register, 4xxxx holding register) and turns it into a protocol address
// with reference_to_address().
//
// Sensor types (holding register 40001):
//   0  four temperatures                     4 channels
//   1  temperature, relative humidity        4 channels read, 2 shown
//   2  temperature, humidity, air pressure   3 channels
//   3  one quantity of range 0-100           1 channel
//   other values: 4 channels read, nothing fixed about them.
// Integer values: one signed 16-bit register per channel from 30001, no
// scaling. Float values: channel i in 30011 + 2i and 30012 + 2i; the word
// and byte order is found by trying the arrangements against the ranges of
// the sensor type (see QorVek1Worker::_decode_float).

#include <QString>

#include <optional>
#include <utility>

namespace orlune::qor_vek1 {

constexpr int MODULE_UID = 13;

constexpr int REG_DISCRETE_STATUS = 10001;  // status bit per channel; set = sensor fault
constexpr int REG_CONFIG_TYPE = 40001;      // sensor type 0-3
constexpr int REG_DATA_INT_BASE = 30001;    // signed 16-bit per channel
constexpr int REG_DATA_FLOAT_BASE = 30011;  // float per channel, two registers
// Holding-register copies of the type-2 values; the panel does not read them.
constexpr int REG_DATA_BME_INT_HOLDING_BASE = 42001;
constexpr int REG_DATA_BME_FLOAT_HOLDING_BASE = 42011;

constexpr int STATUS_INPUTS = 4;      // read every poll, whatever the type
constexpr int SENSOR_TYPE_MIN = 0;
constexpr int SENSOR_TYPE_MAX = 3;    // the types a write may set

enum class RegisterKind { DiscreteInput, InputRegister, HoldingRegister };

// Reference number -> protocol address and table. Numbers outside the three
// ranges (1xxxx below 20000, 3xxxx, 4xxxx) give holding register 0.
std::pair<int, RegisterKind> reference_to_address(int reference);

// Channels a poll reads for a sensor type.
int channel_count(int sensor_type);
// Accepted float range of a channel, both ends included.
std::pair<double, double> float_range(int sensor_type, int channel);

} // namespace orlune::qor_vek1
