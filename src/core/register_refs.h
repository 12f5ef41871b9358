#pragma once
// Reference numbers of Modbus addresses, as the modules' data sheets and the
// panels' texts write them: coils from 1, discrete inputs from 10001, input
// registers from 30001, holding registers from 40001 (each the zero-based
// protocol address plus the base of its table).

namespace orlune {

inline constexpr int COIL_REF_BASE = 1;
inline constexpr int DISCRETE_REF_BASE = 10001;
inline constexpr int INPUT_REG_REF_BASE = 30001;
inline constexpr int HOLDING_REF_BASE = 40001;

constexpr int coil_ref(int address) { return COIL_REF_BASE + address; }
constexpr int di_ref(int address) { return DISCRETE_REF_BASE + address; }
constexpr int ir_ref(int address) { return INPUT_REG_REF_BASE + address; }
constexpr int hr_ref(int address) { return HOLDING_REF_BASE + address; }

// The reference number of place `place` (1 first) in the table that read
// function code `function_code` reaches: 1 coils, 2 discrete inputs, 3
// holding registers, 4 input registers. Any other code gives the place.
constexpr long long table_ref(int function_code, long long place)
{
    switch (function_code) {
    case 2: return DISCRETE_REF_BASE - 1 + place;
    case 3: return HOLDING_REF_BASE - 1 + place;
    case 4: return INPUT_REG_REF_BASE - 1 + place;
    default: return place;
    }
}

} // namespace orlune
