-- wrk script: 4 MiB ranged reads at random 4 KiB-aligned offsets of a 64 MiB file.
local fileSize = 64 * 1024 * 1024
local chunk = 4 * 1024 * 1024

request = function()
  local start = math.random(0, (fileSize - chunk) / 4096) * 4096
  return wrk.format("GET", "/sixty-four-mib.bin", {
    ["Range"] = "bytes=" .. start .. "-" .. (start + chunk - 1),
    ["Connection"] = "close",
  })
end
