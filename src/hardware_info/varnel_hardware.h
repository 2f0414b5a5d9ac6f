/* C interface of the robot's hardware-identity library, libvarnel-hardware.so.3.
 *
 * Texts returned by the library are zero-terminated, owned by the library and stay valid while the
 * handle lives; callers copy them and never release them. A NULL text means the value is not
 * available. */
#ifndef ARMCTL_HARDWARE_INFO_VARNEL_HARDWARE_H_
#define ARMCTL_HARDWARE_INFO_VARNEL_HARDWARE_H_

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VarnelHardwareInformation VarnelHardwareInformation;

VarnelHardwareInformation* VarnelHardwareInformation_create(void);
void VarnelHardwareInformation_destroy(VarnelHardwareInformation* handle);

/* The robot UUID as 32 hexadecimal digits. */
const char* VarnelHardwareInformation_get_uuid(VarnelHardwareInformation* handle);

const char* VarnelHardwareInformation_get_hardware_info(VarnelHardwareInformation* handle, const char* key);
const char* VarnelHardwareInformation_get_hw_uuid(VarnelHardwareInformation* handle);
const char* VarnelHardwareInformation_get_robot_sn(VarnelHardwareInformation* handle);
const char* VarnelHardwareInformation_get_cpu_serial_number(VarnelHardwareInformation* handle);
const char* VarnelHardwareInformation_get_machine_id(VarnelHardwareInformation* handle);
int32_t VarnelHardwareInformation_get_robot_version_code(VarnelHardwareInformation* handle);
const char* VarnelHardwareInformation_get_robot_version(VarnelHardwareInformation* handle);
int32_t VarnelHardwareInformation_get_board_type_code(VarnelHardwareInformation* handle);
const char* VarnelHardwareInformation_get_board_type(VarnelHardwareInformation* handle);
int32_t VarnelHardwareInformation_get_robot_status_code(VarnelHardwareInformation* handle);
const char* VarnelHardwareInformation_get_robot_status(VarnelHardwareInformation* handle);
bool VarnelHardwareInformation_writeUuid(VarnelHardwareInformation* handle, const char* uuid);
bool VarnelHardwareInformation_writeSerial(VarnelHardwareInformation* handle, const char* serial);
bool VarnelHardwareInformation_writeRobotStatus(VarnelHardwareInformation* handle, uint16_t status);

#ifdef __cplusplus
}
#endif

#endif /* ARMCTL_HARDWARE_INFO_VARNEL_HARDWARE_H_ */
