"""Numeric lists of qarnmessages records as NumPy arrays, straight from and to the wire bytes."""
import mmap
import os
from typing import IO, Any, Mapping, Optional, Sequence, Tuple, Union

import numpy
import numpy.typing
from google.protobuf.message import Message

Source = Union[bytes, bytearray, memoryview, mmap.mmap, str, "os.PathLike[str]", IO[bytes]]
Values = Union[numpy.typing.ArrayLike, Sequence[float], Sequence[int], Sequence[bool]]

def read(
    source: Source,
    type: str,
    path: str,
    record: Optional[int] = None,
    chunked: bool = False,
) -> numpy.ndarray[Any, numpy.dtype[Any]]:
    """The list at `path` of a record of `type` ("Vector64" or "Messages.Vector64").

    `source` is the record, record `record` of a delimited stream, or a chunked
    record. A list that is one packed block of fixed-width values in a buffer is
    a read-only view of it; any other list is a new array.
    """

def read_all(
    source: Source,
    type: str,
    path: str,
    record: Optional[int] = None,
    chunked: bool = False,
) -> Tuple[numpy.ndarray[Any, numpy.dtype[Any]], numpy.ndarray[Any, numpy.dtype[numpy.int64]]]:
    """The values of a path with one [*] ("data[*].values") and their offsets:
    element i holds values[offsets[i]:offsets[i + 1]]."""

def write(message: Message, arrays: Mapping[str, Values]) -> bytes:
    """The record bytes of `message` with each list set to its array, as SerializeToString writes them."""

def write_chunked(
    message: Message,
    arrays: Mapping[str, Values],
    file: Union[str, "os.PathLike[str]", IO[bytes]],
    chunk_size: int = ...,
) -> None:
    """`message` with each list set to its array as a chunked record of any size."""
