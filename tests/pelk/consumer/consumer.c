/* A C99 program built against the installed package: the C interface's
 * version and texts. Prints "c interface ok" when they are as documented. */
#include <tta/tta.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    const char *version = tta_version_string();
    char major[16];
    const char *unknown = tta_strerror(9999);
    const char *not_tta = tta_strerror(TTA_E_NOT_TTA);
    snprintf(major, sizeof major, "%d.", TTA_VERSION_MAJOR);
    if (version == NULL || strncmp(version, major, strlen(major)) != 0) {
        printf("version %s does not match the header's major version %d\n", version ? version : "(null)",
               TTA_VERSION_MAJOR);
        return 1;
    }
    if (unknown == NULL || not_tta == NULL || strcmp(not_tta, unknown) == 0 || not_tta[0] == '\0') {
        puts("status texts missing");
        return 1;
    }
    printf("c interface ok (library %s)\n", version);
    return 0;
}
