/* A C caller of the installed library: reads a CSV table of
 * left,right,cause (NA for an absent value), estimates through the C
 * interface, and writes the estimate table as tilmar-exact writes it.
 *
 *   estimate-c FILE.csv */

#include <tilmar/tilmar.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The shortest form that reads back to the same double, as C++'s
 * std::to_chars writes it: the fewest significant digits, in fixed or
 * scientific notation, whichever is shorter (fixed on a tie). */
static void Shortest(double value, char* out, size_t size)
{
    if (isinf(value)) {
        snprintf(out, size, value < 0 ? "-Inf" : "Inf");
        return;
    }
    char scientific[40], fixed[400];
    int digits = 1;
    for (; digits < 17; ++digits) {
        snprintf(scientific, sizeof scientific, "%.*e", digits - 1, value);
        if (strtod(scientific, NULL) == value)
            break;
    }
    snprintf(scientific, sizeof scientific, "%.*e", digits - 1, value);
    const int exponent = atoi(strchr(scientific, 'e') + 1);
    const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
    snprintf(fixed, sizeof fixed, "%.*f", decimals, value);
    snprintf(out, size, "%s", strlen(fixed) <= strlen(scientific) ? fixed : scientific);
}

static double Field(const char* text)
{
    return strcmp(text, "NA") == 0 ? NAN : strtod(text, NULL);
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    FILE* in = fopen(argv[1], "r");
    if (in == NULL)
        return 1;
    size_t rows = 0, capacity = 1024;
    double* left = malloc(capacity * sizeof *left);
    double* right = malloc(capacity * sizeof *right);
    int* cause = malloc(capacity * sizeof *cause);
    int causes = 0;
    char line[256];
    if (fgets(line, sizeof line, in) == NULL) /* the header */
        return 1;
    while (fgets(line, sizeof line, in) != NULL && rows < capacity) {
        line[strcspn(line, "\r\n")] = '\0';
        char* l = strtok(line, ",");
        char* r = strtok(NULL, ",");
        char* c = strtok(NULL, ",");
        if (l == NULL || r == NULL || c == NULL)
            return 1;
        left[rows] = Field(l);
        right[rows] = Field(r);
        cause[rows] = strcmp(c, "NA") == 0 ? 0 : atoi(c);
        if (cause[rows] > causes)
            causes = cause[rows];
        ++rows;
    }
    fclose(in);

    tilmar_estimate* e = tilmar_estimate_new();
    const tilmar_status status = tilmar_estimate_run(e, rows, left, right, cause, causes, NULL, NULL, 0);
    if (status != TILMAR_OK) {
        fprintf(stderr, "estimate-c: %s\n", tilmar_estimate_message(e));
        return 1;
    }
    printf("cause,left,right,mass,cif\r\n");
    for (int k = 1; k <= causes; ++k) {
        const size_t n = tilmar_estimate_atoms(e, 0, k);
        double* values = malloc(4 * (n + 1) * sizeof *values);
        tilmar_estimate_copy_atoms(e, 0, k, values, values + n, values + 2 * n, values + 3 * n);
        for (size_t a = 0; a < n; ++a) {
            char text[4][32];
            for (int column = 0; column < 4; ++column)
                Shortest(values[column * n + a], text[column], sizeof text[column]);
            printf("%d,%s,%s,%s,%s\r\n", k, text[0], text[1], text[2], text[3]);
        }
        free(values);
    }
    tilmar_estimate_free(e);
    free(left);
    free(right);
    free(cause);
    return 0;
}
