from typing import Iterator, TypeVar

from _typeshed import SupportsRead, SupportsWrite
from google.protobuf.message import Message

_M = TypeVar("_M", bound=Message)

DEFAULT_CHUNK_BYTES: int
MAX_CHUNK_BYTES: int
MAX_LIST_ELEMENTS: int

class ChunkError(Exception):
    chunk: int | None
    offset: int | None
    def __init__(self, what: str, chunk: int | None = None, offset: int | None = None) -> None: ...

def write_chunked(message: Message, out: SupportsWrite[bytes], chunk_bytes: int = ...) -> int: ...
def read_chunked(stream: SupportsRead[bytes], message: Message) -> int: ...
def iter_chunks(stream: SupportsRead[bytes], message_class: type[_M]) -> Iterator[_M]: ...
