"""The job done the usual way in Python, for comparison: read the workbook,
find the number column in the first data row, geocode and name the carrier
of every number, drop the rows whose number repeats one above, write."""

import sys

import pandas as pd
import phonenumbers
from phonenumbers import carrier, geocoder


def number_column(frame):
    for name in frame.columns:
        value = str(frame[name].iloc[0]).strip()
        if len(value) == 11 and value.isdigit():
            return name
    raise SystemExit("no number column")


def describe(text):
    try:
        number = phonenumbers.parse(str(text).strip(), "CN")
    except phonenumbers.NumberParseException:
        return "", ""
    return geocoder.description_for_number(number, "zh"), carrier.name_for_number(number, "zh")


def main(source, target):
    frame = pd.read_excel(source, dtype=str, engine="openpyxl")
    column = number_column(frame)
    places, carriers = zip(*(describe(n) for n in frame[column]))
    frame["归属地"] = places
    frame["运营商"] = carriers
    frame = frame.drop_duplicates(subset=[column], keep="first")
    frame.to_excel(target, index=False, engine="openpyxl")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
