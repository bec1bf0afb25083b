-- The command line's "--name value" pairs ("--name" alone is true), e.g.
--   velorix --host 127.0.0.1 --port 7172 --account knight --password secret --character Bob
-- Values hold no spaces: the application hands the options over as one line.

Options = {}

local function parse(line)
  local words = {}
  for word in line:gmatch("%S+") do
    words[#words + 1] = word
  end
  local i = 1
  while i <= #words do
    local name = words[i]:match("^%-%-(.+)$")
    if name then
      local value = words[i + 1]
      if value and not value:match("^%-%-") then
        Options[name] = value
        i = i + 1
      else
        Options[name] = true
      end
    end
    i = i + 1
  end
end

parse(g_app.getStartupOptions())
