/* Stand-in for the robot's hardware-identity library on machines without the platform's.
 *
 * The robot UUID comes from the environment variable ARMCTL_HARDWARE_UUID when it is set and not
 * empty, otherwise from /etc/machine-id (32 hexadecimal digits on a systemd machine); with neither,
 * the UUID is not available (NULL). Values written through the write functions live only as long as
 * the handle: this library never changes the machine. */
#define _POSIX_C_SOURCE 200809L

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hardware_info/varnel_hardware.h"

/* Default visibility keeps these functions exported from the shared library even when the build
   hides symbols by default. */
#define EXPORT __attribute__((visibility("default")))

/* The three text fields are heap strings owned by the handle and freed in destroy; NULL means not
   available. status_text holds status in decimal, and at most five digits plus the terminator fit
   in 8 bytes. */
struct VarnelHardwareInformation {
  char* uuid;
  char* machine_id;
  char* serial;
  uint16_t status;
  char status_text[8];
};

/* Returns a malloc'd copy without leading and trailing whitespace, which the caller frees; "  ab
   \n" gives "ab". It returns NULL only when allocation fails. */
static char* Trimmed(const char* text) {
  while (*text != '\0' && isspace((unsigned char)*text)) ++text;
  size_t n = strlen(text);
  while (n > 0 && isspace((unsigned char)text[n - 1])) --n;
  char* out = malloc(n + 1);
  if (out == NULL) return NULL;
  memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

static char* ReadMachineId(void) {
  FILE* f = fopen("/etc/machine-id", "r");
  if (f == NULL) return NULL;
  char line[128];
  char* result = NULL;
  /* Only the first line is read, at most 127 characters of it. */
  if (fgets(line, sizeof line, f) != NULL) result = Trimmed(line);
  fclose(f);
  /* A file that is empty or only whitespace counts as no machine id, so it never becomes an empty
     UUID. */
  if (result != NULL && result[0] == '\0') {
    free(result);
    result = NULL;
  }
  return result;
}

static void Replace(char** slot, const char* text) {
  /* The copy is made before the old text is freed, so `text` may point into the slot's own string.
     If strdup fails, the slot ends up NULL. */
  char* copy = text != NULL ? strdup(text) : NULL;
  free(*slot);
  *slot = copy;
}

EXPORT VarnelHardwareInformation* VarnelHardwareInformation_create(void) {
  /* calloc leaves every pointer NULL and status 0. The machine id is read first because it is the
     UUID's fallback, and it is copied so that each field can be freed on its own. */
  VarnelHardwareInformation* h = calloc(1, sizeof *h);
  if (h == NULL) return NULL;
  h->machine_id = ReadMachineId();
  const char* configured = getenv("ARMCTL_HARDWARE_UUID");
  if (configured != NULL && configured[0] != '\0') {
    h->uuid = strdup(configured);
  } else if (h->machine_id != NULL) {
    h->uuid = strdup(h->machine_id);
  }
  snprintf(h->status_text, sizeof h->status_text, "%u", 0u);
  return h;
}

EXPORT void VarnelHardwareInformation_destroy(VarnelHardwareInformation* h) {
  if (h == NULL) return;
  free(h->uuid);
  free(h->machine_id);
  free(h->serial);
  free(h);
}

EXPORT const char* VarnelHardwareInformation_get_uuid(VarnelHardwareInformation* h) {
  return h != NULL ? h->uuid : NULL;
}

EXPORT const char* VarnelHardwareInformation_get_hardware_info(VarnelHardwareInformation* h,
                                                               const char* key) {
  if (h == NULL || key == NULL) return NULL;
  /* Keys match exactly and are case-sensitive; an unknown key gives NULL. */
  if (strcmp(key, "uuid") == 0) return h->uuid;
  if (strcmp(key, "machine_id") == 0) return h->machine_id;
  if (strcmp(key, "serial") == 0) return h->serial;
  return NULL;
}

EXPORT const char* VarnelHardwareInformation_get_hw_uuid(VarnelHardwareInformation* h) {
  return VarnelHardwareInformation_get_uuid(h);
}

EXPORT const char* VarnelHardwareInformation_get_robot_sn(VarnelHardwareInformation* h) {
  return VarnelHardwareInformation_get_uuid(h);
}

EXPORT const char* VarnelHardwareInformation_get_cpu_serial_number(VarnelHardwareInformation* h) {
  return h != NULL ? h->serial : NULL;
}

EXPORT const char* VarnelHardwareInformation_get_machine_id(VarnelHardwareInformation* h) {
  return h != NULL ? h->machine_id : NULL;
}

EXPORT int32_t VarnelHardwareInformation_get_robot_version_code(VarnelHardwareInformation* h) {
  (void)h;
  return 0;
}

EXPORT const char* VarnelHardwareInformation_get_robot_version(VarnelHardwareInformation* h) {
  return h != NULL ? "stand-in" : NULL;
}

EXPORT int32_t VarnelHardwareInformation_get_board_type_code(VarnelHardwareInformation* h) {
  (void)h;
  return 0;
}

EXPORT const char* VarnelHardwareInformation_get_board_type(VarnelHardwareInformation* h) {
  return h != NULL ? "stand-in" : NULL;
}

EXPORT int32_t VarnelHardwareInformation_get_robot_status_code(VarnelHardwareInformation* h) {
  return h != NULL ? h->status : 0;
}

EXPORT const char* VarnelHardwareInformation_get_robot_status(VarnelHardwareInformation* h) {
  return h != NULL ? h->status_text : NULL;
}

EXPORT bool VarnelHardwareInformation_writeUuid(VarnelHardwareInformation* h, const char* uuid) {
  if (h == NULL || uuid == NULL) return false;
  Replace(&h->uuid, uuid);
  /* False when allocation failed. The old UUID has already been freed by then, so get_uuid returns
     NULL afterwards. */
  return h->uuid != NULL;
}

EXPORT bool VarnelHardwareInformation_writeSerial(VarnelHardwareInformation* h, const char* serial) {
  if (h == NULL || serial == NULL) return false;
  Replace(&h->serial, serial);
  return h->serial != NULL;
}

EXPORT bool VarnelHardwareInformation_writeRobotStatus(VarnelHardwareInformation* h, uint16_t status) {
  if (h == NULL) return false;
  h->status = status;
  /* Keeps the text in step with the code, for example 513 gives "513". */
  snprintf(h->status_text, sizeof h->status_text, "%u", (unsigned)status);
  return true;
}
