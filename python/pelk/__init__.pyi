import os
from typing import Any, BinaryIO, Dict, Iterator, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

_File = Union[str, os.PathLike, bytes, bytearray, memoryview, BinaryIO]
_Target = Union[str, os.PathLike, BinaryIO]
_DType = Union[str, npt.DTypeLike]
_TagValues = Mapping[str, Union[str, Sequence[str]]]
_Password = Union[str, bytes, None]

__version__: str
SEEK_SET: int
SEEK_CUR: int
SEEK_END: int
TAG_ID3V2: int
TAG_APEV2: int
TAG_ID3V1: int

class Error(RuntimeError):
    status: int
    text: str
    name: str
    detail: Optional[str]
    def __init__(self, status: int, text: str, name: str, detail: Optional[str] = ...) -> None: ...

class Damage:
    frame: int
    first_sample: int
    sample_count: int
    kind: str
    seconds: float

class DamageWarning(UserWarning):
    name: str
    damage: Damage

class Picture:
    type: int
    mime: str
    description: str
    data: bytes
    def __init__(self, type: int = ..., mime: str = ..., description: str = ..., data: bytes = ...) -> None: ...

class Tags(Dict[str, List[str]]):
    pictures: List[Picture]
    binary: Dict[str, bytes]
    md5: Optional[str]
    frames: List[Tuple[str, bytes]]
    skipped: List[str]
    layout: Dict[str, Any]

class Layout:
    stream_format: int
    sample_bytes: int
    frame_length: int
    last_frame_length: int
    frame_count: int
    tag_offset: int
    tag_size: int
    header_offset: int
    seek_table_offset: int
    seek_table_size: int
    frames_offset: int
    frames_size: int
    trailing_offset: int
    trailing_size: int

class Info:
    name: str
    samplerate: int
    channels: int
    frames: int
    duration: float
    subtype: str
    bits: int
    keyed: bool
    seek_table_usable: bool
    md5: Optional[str]
    layout: Layout
    format: str

class SoundFile:
    def __init__(self, file: _File, mode: str = ..., samplerate: Optional[int] = ..., channels: Optional[int] = ...,
                 subtype: Optional[str] = ..., *, frames: Optional[int] = ..., password: _Password = ...,
                 threads: int = ..., strict: bool = ..., verify: bool = ..., tags: Optional[_TagValues] = ...,
                 pictures: Optional[Sequence[Picture]] = ..., md5: bool = ...) -> None: ...
    name: str
    mode: str
    closed: bool
    samplerate: int
    channels: int
    subtype: str
    format: str
    frames: int
    damage: List[Damage]
    missing_frames: int
    info: Info
    tags: Tags
    def __enter__(self) -> "SoundFile": ...
    def __exit__(self, *args: Any) -> None: ...
    def __len__(self) -> int: ...
    def seekable(self) -> bool: ...
    def read(self, frames: int = ..., dtype: _DType = ..., always_2d: bool = ..., fill_value: Optional[float] = ...,
             out: Optional[np.ndarray] = ...) -> np.ndarray: ...
    def seek(self, frames: int, whence: int = ...) -> int: ...
    def tell(self) -> int: ...
    def blocks(self, blocksize: Optional[int] = ..., overlap: int = ..., frames: int = ..., dtype: _DType = ...,
               always_2d: bool = ..., fill_value: Optional[float] = ...,
               out: Optional[np.ndarray] = ...) -> Iterator[np.ndarray]: ...
    def write(self, data: npt.ArrayLike) -> None: ...
    def close(self) -> None: ...

def read(file: _File, frames: int = ..., start: int = ..., stop: Optional[int] = ..., dtype: _DType = ...,
         always_2d: bool = ..., fill_value: Optional[float] = ..., out: Optional[np.ndarray] = ...,
         password: _Password = ..., threads: int = ..., strict: bool = ...) -> Tuple[np.ndarray, int]: ...
def blocks(file: _File, blocksize: Optional[int] = ..., overlap: int = ..., frames: int = ..., start: int = ...,
           stop: Optional[int] = ..., dtype: _DType = ..., always_2d: bool = ..., fill_value: Optional[float] = ...,
           out: Optional[np.ndarray] = ..., password: _Password = ..., threads: int = ...,
           strict: bool = ...) -> Iterator[np.ndarray]: ...
def write(file: _Target, data: npt.ArrayLike, samplerate: int, subtype: str = ..., password: _Password = ...,
          threads: int = ..., verify: bool = ..., tags: Optional[_TagValues] = ...,
          pictures: Optional[Sequence[Picture]] = ..., md5: bool = ...) -> None: ...
def info(file: _File, password: _Password = ...) -> Info: ...
def read_tags(file: _File) -> Tags: ...
def write_tags(file: _File, tags: _TagValues, pictures: Optional[Sequence[Picture]] = ...,
               kinds: int = ...) -> Optional[bytes]: ...
