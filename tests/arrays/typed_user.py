"""A user's script, type-checked with mypy --strict against the stub."""
import io

import numpy
import numpy.typing

from google.protobuf.message import Message

import qarnmessages_arrays


def mean_of(record: bytes) -> float:
    values: numpy.typing.NDArray[numpy.float64] = qarnmessages_arrays.read(record, "Vector64", "values")
    return float(values.mean())


def split(record: bytes) -> list[numpy.typing.NDArray[numpy.float64]]:
    values, offsets = qarnmessages_arrays.read_all(record, "Function", "data[*].values", chunked=False)
    return [values[offsets[i]:offsets[i + 1]] for i in range(len(offsets) - 1)]


def store(message: Message, values: numpy.typing.NDArray[numpy.float64]) -> bytes:
    out = io.BytesIO()
    qarnmessages_arrays.write_chunked(message, {"values": values}, out, chunk_size=1 << 20)
    qarnmessages_arrays.write_chunked(message, {"values": values}, "values.chunks")
    return qarnmessages_arrays.write(message, {"values": values, "size_hint": [1, 2]})
