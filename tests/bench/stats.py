"""Medians and the layout of the benchmark's tables."""

import statistics


def median(values):
    return statistics.median(values) if values else float("nan")


def paired_ratio(numerators, denominators):
    """The median of the per-round ratios: rounds ran the variants side by
    side, so each ratio compares runs that met the same load."""
    ratios = [n / d for n, d in zip(numerators, denominators) if d > 0]
    return median(ratios)


def table(header, rows, text_columns=1):
    """The first text_columns left-aligned, the others right-aligned."""
    widths = [max(len(str(row[i])) for row in [header, *rows]) for i in range(len(header))]

    def line(row):
        cells = [str(cell).ljust(width) if i < text_columns else str(cell).rjust(width)
                 for i, (cell, width) in enumerate(zip(row, widths))]
        return "  ".join(cells).rstrip()

    return [line(header), "  ".join("-" * w for w in widths), *map(line, rows)]


def ms(seconds):
    return f"{seconds * 1000:.1f}"


def mb(n_bytes):
    return f"{n_bytes / 1048576:.1f}"


def times(ratio):
    return f"{ratio:.2f}"
